/* A web process extension for the memory benches: it writes the JavaScript heap of
 * each page's main frame to a file in $CORVANE_BENCH_HEAP_DIR, a few times a second,
 * so a bench reads the figure of the moment it measures. WebKitGTK offers the page
 * no performance.memory, and JavaScriptCore's own statistics are reachable only
 * inside the web process. Loaded by the app and by the bare window alike when the
 * bench names this folder in CORVANE_WEB_EXTENSIONS. */
#include <JavaScriptCore/JavaScript.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

/* Exported by JavaScriptCore, though no public header declares it. */
JS_EXPORT JSObjectRef JSGetMemoryUsageStatistics(JSContextRef ctx);

static double number_property(JSContextRef ctx, JSObjectRef object, const char *name) {
  JSStringRef key = JSStringCreateWithUTF8CString(name);
  JSValueRef value = JSObjectGetProperty(ctx, object, key, NULL);
  JSStringRelease(key);
  return value ? JSValueToNumber(ctx, value, NULL) : 0;
}

static gboolean write_heap(gpointer data) {
  WebKitWebPage *page = WEBKIT_WEB_PAGE(data);
  /* The frame and its global context are the only way to the page's JSContextRef. */
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame *frame = webkit_web_page_get_main_frame(page);
  if (!frame) return G_SOURCE_CONTINUE;
  JSGlobalContextRef ctx = webkit_frame_get_javascript_global_context(frame);
  G_GNUC_END_IGNORE_DEPRECATIONS
  JSObjectRef stats = JSGetMemoryUsageStatistics(ctx);
  char line[128];
  /* Bytes: live cells, the heap's capacity, and memory the heap's objects hold outside it. */
  g_snprintf(line, sizeof line, "%.0f %.0f %.0f\n", number_property(ctx, stats, "heapSize"),
             number_property(ctx, stats, "heapCapacity"),
             number_property(ctx, stats, "extraMemorySize"));
  const char *dir = g_getenv("CORVANE_BENCH_HEAP_DIR");
  char *path = g_strdup_printf("%s/%d-%" G_GUINT64_FORMAT, dir, (int)getpid(),
                               webkit_web_page_get_id(page));
  char *partial = g_strconcat(path, ".part", NULL);
  if (g_file_set_contents(partial, line, -1, NULL)) g_rename(partial, path);
  g_free(partial);
  g_free(path);
  return G_SOURCE_CONTINUE;
}

static void on_page_created(WebKitWebExtension *extension, WebKitWebPage *page, gpointer data) {
  (void)extension;
  (void)data;
  g_timeout_add_full(G_PRIORITY_LOW, 250, write_heap, g_object_ref(page), g_object_unref);
}

G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension *extension) {
  if (!g_getenv("CORVANE_BENCH_HEAP_DIR")) return;
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), NULL);
}
