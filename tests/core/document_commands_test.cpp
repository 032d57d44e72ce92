/*
 * Runs the resume and CV template commands end to end: a call goes through the switchboard, reads
 * a file from a temporary folder, fills a slot in the application state and saves to a JSON store.
 * Each test builds its own Rig, so nothing carries over between tests. Results are checked in up
 * to three places: the command's answer, the slot and the store file. A restart is imitated by
 * opening a second Store on the same path. The slot changes even when saving fails, and several
 * tests rely on that.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "commands/stored_document.hpp"
#include "core/docx_builder.hpp"
#include "core/testkit.hpp"
#include "documents/cv_template.hpp"
#include "documents/extract.hpp"
#include "documents/resume.hpp"

using namespace corvane;
using namespace corvane::testing;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr const char* kBlank =
    "Could not extract text from the file. The file may be empty or image-based.";

// A switchboard whose store file may sit anywhere (also where it cannot be
// opened or written).
struct Rig {
  // Member order matters: destruction runs in reverse, so the board goes before the runtime, app
  // and state it was built from, and the temporary folder goes last.
  TempDir dir;
  AppState state;
  std::unique_ptr<FakeApp> app;
  Runtime runtime;
  std::unique_ptr<Switchboard> board;
  explicit Rig(const fs::path& store_relative = "settings.json") {
    app = std::make_unique<FakeApp>(dir.path() / store_relative);
    board = std::make_unique<Switchboard>(state, *app, runtime);
    // A fatal ASSERT cannot be used in a constructor, so a failed registration is recorded and the
    // test runs on.
    EXPECT_TRUE(register_commands(*board));
  }
  CommandResult call(const std::string& name, const json& args = json::object()) {
    return board->call(name, args);
  }
  fs::path file(const std::string& name, const std::string& bytes) {
    fs::path p = dir.path() / name;
    // Binary mode keeps bytes such as \r\n as given. The temporary stream closes at the end of
    // this statement, so the file is complete before its path is returned. Any parent folder must
    // already exist.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  fs::path copy(const std::string& fixture, const std::string& name) {
    fs::path p = dir.path() / name;
    fs::copy_file(fixture_path("docs/" + fixture), p, fs::copy_options::overwrite_existing);
    return p;
  }
  // Parses the file on disk, so assertions see what was really saved and not what the store holds
  // in memory.
  json stored() { return json::parse(read_file(app->store().path())); }
};

// Folds success and failure into one JSON value, so a table can list texts and error messages side
// by side. Use Rig::call where a test must tell the two apart.
json upload(Rig& r, const char* cmd, const fs::path& p) {
  auto res = r.call(cmd, {{"filePath", p.string()}});
  return res ? json(*res) : json(res.error());
}

}  // namespace

TEST(ResumeCommands, SuffixDecidesTheReader) {
  Rig r;
  // The expected text comes from the same extractor the command should pick, so this test covers
  // the choice of reader, not the quality of the extraction.
  std::string pdf_text = *extract_pdf_text(fixture_path("docs/Resume-Matcher__john_doe.pdf"));
  struct Case {
    fs::path path;
    json result;
  };
  // The last suffix counts, whatever its case: "notes.docx.txt" is read as plain text. The byte E9
  // in "latin1.txt" opens a multi-byte UTF-8 sequence that is never completed, hence the refusal.
  std::vector<Case> cases = {
      {r.copy("Resume-Matcher__john_doe.pdf", "CV.PDF"), pdf_text},
      {r.copy("SoupBoss__01-Accountant.docx", "cv.Docx"),
       *extract_docx_text(fixture_path("docs/SoupBoss__01-Accountant.docx"))},
      {r.file("notes.docx.txt", "plain notes"), "plain notes"},
      {r.file("resume.doc", "x"), "Unsupported file format. Please use PDF, DOCX, or TXT files."},
      {r.file("resume.rtf", "x"), "Unsupported file format. Please use PDF, DOCX, or TXT files."},
      {r.file("resume.odt", "x"), "Unsupported file format. Please use PDF, DOCX, or TXT files."},
      {r.dir.path() / "gone.txt", "Failed to read file: No such file or directory"},
      {r.file("latin1.txt", "caf\xE9"), "Failed to read file: the file is not valid UTF-8 text"},
      {r.dir.path() / "gone.docx", "Failed to open DOCX file: No such file or directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(upload(r, "upload_resume", c.path), c.result) << c.path;
}

TEST(ResumeCommands, OnlyBoundedRegularFilesAreRead) {
  Rig r;
  // A FIFO without a writer would block a reader for ever; a folder is no document.
  for (const char* name : {"pipe.txt", "pipe.pdf", "pipe.docx"})
    ASSERT_EQ(::mkfifo((r.dir.path() / name).c_str(), 0600), 0);
  fs::create_directory(r.dir.path() / "folder.txt");
  // The limit is inclusive: a file of exactly this size is read whole, and one byte more is
  // refused.
  const std::string limit(kMaxTextResumeBytes, 'a');
  struct Case {
    fs::path path;
    json result;
  };
  const std::vector<Case> cases = {
      {r.dir.path() / "pipe.txt", "Failed to read file: Not a regular file"},
      {r.dir.path() / "pipe.pdf", "Failed to read PDF: Not a regular file"},
      {r.dir.path() / "pipe.docx", "Failed to open DOCX file: Not a regular file"},
      {r.dir.path() / "folder.txt", "Failed to read file: Is a directory"},
      {r.file("large.txt", limit + "a"), "Failed to read file: File is too large (over 10 MiB)"},
      {r.file("largest.txt", limit), limit},
  };
  for (const auto& c : cases) EXPECT_EQ(upload(r, "upload_resume", c.path), c.result) << c.path;
  EXPECT_EQ(upload(r, "upload_cv_template", r.dir.path() / "pipe.docx"),
            "Failed to open DOCX file: Not a regular file");
}

TEST(ResumeCommands, UploadGetAndFileName) {
  Rig r;
  EXPECT_EQ(*r.call("get_resume_text"), json(nullptr));
  EXPECT_EQ(*r.call("get_resume_file_name"), json(nullptr));
  fs::create_directories(r.dir.path() / "home u");
  const std::string text = "\n\n  Jane Doe\r\nEngineer \xE2\x80\x94 R&D\n";
  fs::path p = r.file("home u/My CV.txt", text);
  EXPECT_EQ(upload(r, "upload_resume", p), text);  // untrimmed, blank lines kept
  EXPECT_EQ(*r.call("get_resume_text"), text);
  EXPECT_EQ(*r.call("get_resume_file_name"), "My CV.txt");
  // The file and the slot must both hold the exact text, including the \r\n and the leading blank
  // lines.
  EXPECT_EQ(r.stored()["resume_text"], text);
  EXPECT_EQ(r.state.resume.get(), text);

  // A blank file changes nothing.
  EXPECT_EQ(upload(r, "upload_resume", r.file("blank.txt", " \n\t\r\n\xC2\xA0")), kBlank);
  EXPECT_EQ(*r.call("get_resume_text"), text);
  EXPECT_EQ(*r.call("get_resume_file_name"), "My CV.txt");

  // A name that is not UTF-8 is stored as "resume".
  fs::path latin1 = r.file("r\xE9sum\xE9.txt", "Jane");
  // The raw bytes can travel in the arguments because nlohmann checks UTF-8 when it serialises,
  // not when it takes a string. Saving such a name would throw by default, so a fallback name is
  // needed.
  EXPECT_EQ(upload(r, "upload_resume", latin1), "Jane");
  EXPECT_EQ(*r.call("get_resume_file_name"), "resume");
}

TEST(ResumeCommands, SaveClearAndRestart) {
  Rig r;
  ASSERT_EQ(*r.call("save_resume_text", {{"text", ""}, {"fileName", "edited.txt"}}), json(nullptr));
  EXPECT_EQ(*r.call("get_resume_text"), "");  // empty, not absent
  EXPECT_EQ(*r.call("get_resume_file_name"), "edited.txt");
  {
    // A fresh Store has to load from disk, so this shows that the empty text was saved and is not
    // confused with a missing key.
    Store after_restart(r.app->store().path());
    EXPECT_EQ(kStoredResume.text(after_restart), "");
  }
  ASSERT_EQ(*r.call("clear_resume_text"), json(nullptr));
  EXPECT_EQ(*r.call("get_resume_text"), json(nullptr));
  EXPECT_EQ(*r.call("get_resume_file_name"), json(nullptr));
  EXPECT_FALSE(r.stored().contains("resume_text"));
  EXPECT_FALSE(r.stored().contains("resume_file_name"));
  Store after_restart(r.app->store().path());
  EXPECT_EQ(kStoredResume.text(after_restart), std::nullopt);

  // Other JSON types under the keys read as absent.
  r.file("typed.json", R"({"resume_text": 5, "resume_file_name": ["x"]})");
  Store typed(r.dir.path() / "typed.json");
  EXPECT_EQ(kStoredResume.text(typed), std::nullopt);
  EXPECT_EQ(kStoredResume.file_name(typed), std::nullopt);
  // A folder in place of the store file reads as an empty store.
  Store folder(r.dir.path());
  EXPECT_EQ(kStoredResume.text(folder), std::nullopt);
}

TEST(ResumeCommands, StoreFailuresLeaveTheSlotChanged) {
  {
    // The folder is made after the Rig, so the app starts with no store file and the failure comes
    // at the save.
    Rig r("store-dir");  // the store path is a folder: the file cannot be replaced
    fs::create_directories(r.dir.path() / "store-dir");
    auto res = r.call("save_resume_text", {{"text", "new"}, {"fileName", "n.txt"}});
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error(), "Failed to save store: Is a directory");
    EXPECT_EQ(*r.call("get_resume_text"), "new");
  }
  {
    Rig r("blocker/settings.json");  // the folder is a file: nothing can be written
    r.file("blocker", "");
    auto res = upload(r, "upload_resume", r.file("cv.txt", "Jane"));
    // Just the prefix is compared, as the rest of the message depends on the system error.
    EXPECT_TRUE(res.get<std::string>().starts_with("Failed to save store: ")) << res;
    EXPECT_EQ(*r.call("get_resume_text"), "Jane");
    auto clear = r.call("clear_resume_text");
    ASSERT_FALSE(clear);
    EXPECT_TRUE(clear.error().starts_with("Failed to save store: "));
    // The clear took effect in memory although its save failed.
    EXPECT_EQ(*r.call("get_resume_text"), json(nullptr));
  }
}

TEST(CvTemplateCommands, UploadGetClearAndRestart) {
  Rig r;
  EXPECT_EQ(*r.call("get_cv_template"), json(nullptr));
  // Taken in whole seconds, like uploaded_at, so an upload within the same second still passes the
  // comparison below.
  auto before = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  json res = upload(r, "upload_cv_template", r.copy("SoupBoss__01-Accountant.docx", "My CV.DOCX"));
  ASSERT_TRUE(res.is_string());
  const std::string text = res.get<std::string>();
  // ordered_json keeps the keys as they stand in the text. Plain json would sort them and hide a
  // wrong order.
  auto parsed = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (auto& [k, v] : parsed.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"file_name", "uploaded_at", "sections",
                                            "contact_layout", "style", "raw_text"}));
  EXPECT_EQ(parsed.dump(), text);  // compact
  EXPECT_EQ(parsed["file_name"], "My CV.DOCX");
  EXPECT_GE(parsed["uploaded_at"].get<std::int64_t>(), before);
  EXPECT_EQ(parsed["style"]["header_color"], "#0F4761");
  EXPECT_EQ(parsed["sections"].size(), 5u);

  EXPECT_EQ(*r.call("get_cv_template"), text);
  // The template is stored as one string that contains JSON, not as a nested object.
  EXPECT_EQ(r.stored()["cv_template"], text);
  EXPECT_EQ(r.stored()["cv_template_file_name"], "My CV.DOCX");
  EXPECT_EQ(r.state.resume.get(), std::nullopt);  // the resume is untouched
  {
    Store after_restart(r.app->store().path());
    EXPECT_EQ(kStoredCvTemplate.text(after_restart), text);
  }

  ASSERT_EQ(*r.call("clear_cv_template"), json(nullptr));
  EXPECT_EQ(*r.call("get_cv_template"), json(nullptr));
  EXPECT_FALSE(r.stored().contains("cv_template_file_name"));
  Store after_restart(r.app->store().path());
  EXPECT_EQ(kStoredCvTemplate.text(after_restart), std::nullopt);
}

TEST(CvTemplateCommands, RefusalsChangeNothing) {
  Rig r;
  ASSERT_TRUE(r.call("save_resume_text", {{"text", "resume"}, {"fileName", "r.txt"}}));
  json first = upload(r, "upload_cv_template", r.copy("Resume-Matcher__john_doe.pdf", "first.pdf"));
  ASSERT_TRUE(first.is_string());
  fs::path blank = r.dir.path() / "blank.docx";
  // A valid archive whose paragraphs hold a space and nothing: it gets through the DOCX reader and
  // is refused for having no text.
  write_zip(blank, {{"word/document.xml", document_xml(paragraph(" ") + paragraph(""))}});
  const std::string unsupported =
      "Unsupported file format. Please use PDF or DOCX files for CV templates.";
  struct Case {
    fs::path path;
    std::string error;
  };
  std::vector<Case> cases = {
      {r.file("resume.doc", "x"), unsupported},
      {r.file("notes.txt", "Jane"), unsupported},
      {blank, kBlank},
      {r.dir.path() / "gone.pdf", "Failed to read PDF: No such file or directory"},
      {r.file("fake.docx", "text"), "Failed to read DOCX archive: Not a zip archive"},
  };
  for (const auto& c : cases) EXPECT_EQ(upload(r, "upload_cv_template", c.path), c.error);
  // Checked once after all the refusals, so a single one that replaced or cleared the template
  // would show here.
  EXPECT_EQ(*r.call("get_cv_template"), first);
  EXPECT_EQ(*r.call("get_resume_text"), "resume");
}

TEST(CvTemplateCommands, FallbackNameAndStoreFailure) {
  Rig r("blocker/settings.json");
  r.file("blocker", "");
  fs::path latin1 = r.copy("Resume-Matcher__harvey_dent_mle.pdf", "mod\xE8le.pdf");
  auto res = r.call("upload_cv_template", {{"filePath", latin1.string()}});
  ASSERT_FALSE(res);
  EXPECT_TRUE(res.error().starts_with("Failed to save store: ")) << res.error();
  // The failed save is reported; the template still counts for this run, under the
  // name "template" since the file's own name is not UTF-8.
  auto kept = r.call("get_cv_template");
  // The first operand stops the test before a failed result is dereferenced.
  ASSERT_TRUE(kept && kept->is_string());
  EXPECT_EQ(json::parse(kept->get<std::string>())["file_name"], "template");
  auto clear = r.call("clear_cv_template");
  ASSERT_FALSE(clear);
  EXPECT_TRUE(clear.error().starts_with("Failed to save store: ")) << clear.error();
  EXPECT_EQ(*r.call("get_cv_template"), json(nullptr));
}
