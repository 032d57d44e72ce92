/* An X client for the end-to-end tests.
 *   corvane-xhelper grab KEY   takes Alt+KEY (a one-letter key or "space") on the root
 *                              window, prints "grabbed", and holds it until stdin closes
 *   corvane-xhelper paint      sets the root background to the known pattern (red = x,
 *                              green = y, blue = 3x + 7y, each modulo 256) and exits */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xcb/xcb.h>

static xcb_keycode_t keycode_of(xcb_connection_t *c, xcb_keysym_t sym) {
  const xcb_setup_t *setup = xcb_get_setup(c);
  xcb_get_keyboard_mapping_reply_t *map = xcb_get_keyboard_mapping_reply(
      c,
      xcb_get_keyboard_mapping(c, setup->min_keycode,
                               (uint8_t)(setup->max_keycode - setup->min_keycode + 1)),
      NULL);
  if (!map) return 0;
  xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map);
  int per = map->keysyms_per_keycode;
  xcb_keycode_t found = 0;
  for (int k = 0; k <= setup->max_keycode - setup->min_keycode && !found; ++k)
    for (int i = 0; i < per; ++i)
      if (syms[k * per + i] == sym) {
        found = (xcb_keycode_t)(setup->min_keycode + k);
        break;
      }
  free(map);
  return found;
}

static int grab(xcb_connection_t *c, xcb_screen_t *screen, const char *key) {
  xcb_keysym_t sym = strcmp(key, "space") == 0 ? 0x20 : (xcb_keysym_t)(unsigned char)key[0];
  xcb_keycode_t code = keycode_of(c, sym);
  if (!code) {
    fprintf(stderr, "no key for %s\n", key);
    return 1;
  }
  xcb_generic_error_t *error =
      xcb_request_check(c, xcb_grab_key_checked(c, 1, screen->root, XCB_MOD_MASK_1, code,
                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  if (error) {
    fprintf(stderr, "grab refused (X error %d)\n", error->error_code);
    free(error);
    return 1;
  }
  printf("grabbed\n");
  fflush(stdout);
  char buf[64];
  while (fread(buf, 1, sizeof buf, stdin) > 0) {
  }
  return 0;
}

static int paint(xcb_connection_t *c, xcb_screen_t *screen) {
  if (screen->root_depth != 24) {
    fprintf(stderr, "depth %d is not supported\n", screen->root_depth);
    return 1;
  }
  uint16_t w = screen->width_in_pixels, h = screen->height_in_pixels;
  xcb_pixmap_t pixmap = xcb_generate_id(c);
  xcb_create_pixmap(c, 24, pixmap, screen->root, w, h);
  xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, pixmap, 0, NULL);
  uint8_t *row = malloc((size_t)w * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      row[x * 4 + 0] = (uint8_t)(x * 3 + y * 7); /* B, G, R, X in the server's memory */
      row[x * 4 + 1] = (uint8_t)y;
      row[x * 4 + 2] = (uint8_t)x;
      row[x * 4 + 3] = 0;
    }
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, w, 1, 0, (int16_t)y, 0, 24,
                  (uint32_t)w * 4, row);
  }
  free(row);
  uint32_t value = pixmap;
  xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, &value);
  xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
  /* The root keeps its background after the pixmap's id is gone. */
  xcb_free_pixmap(c, pixmap);
  xcb_free_gc(c, gc);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
  printf("painted\n");
  return 0;
}

int main(int argc, char **argv) {
  if (argc < 2 || (strcmp(argv[1], "grab") == 0 && argc < 3)) {
    fprintf(stderr, "usage: corvane-xhelper grab KEY | paint\n");
    return 2;
  }
  xcb_connection_t *c = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(c)) {
    fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  int status = strcmp(argv[1], "grab") == 0 ? grab(c, screen, argv[2]) : paint(c, screen);
  xcb_disconnect(c);
  return status;
}
