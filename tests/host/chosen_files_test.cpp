// Files only as the user chose them: the document commands, the page's file size
// and write, and dropped files, each with the host's rule as the app runs it and
// as it runs under automation (where the driver stands in for the user).
#include "host/chosen_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/testkit.hpp"
#include "host/dropped_files.hpp"
#include "text/base64.hpp"

using namespace corvane;
using namespace corvane::testing;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The commands with the host's rule, over a folder of files some of which the
// user chose.
struct Rig {
  explicit Rig(bool automation) : chosen(automation) {
    h.app.chosen = [this](const std::string& p, FileUse use) { return chosen.check(p, use); };
    write("chosen.txt", "Jane Doe");
    write("other.txt", "secret");
    fs::create_symlink(at("other.txt"), at("link.txt"));
    fs::create_symlink(at("chosen.txt"), at("link-to-chosen.txt"));
    // Chosen while it led to the chosen file, then turned to another.
    fs::create_symlink(at("chosen.txt"), at("turned.txt"));
    EXPECT_EQ(::mkfifo(at("pipe.txt").c_str(), 0600), 0);
    EXPECT_EQ(::mkfifo(at("chosen-pipe.txt").c_str(), 0600), 0);
    fs::create_directory(at("folder.txt"));
    fs::copy_file(fixture_path("docs/SoupBoss__01-Accountant.docx"), at("template.docx"));
    fs::copy_file(fixture_path("docs/SoupBoss__01-Accountant.docx"), at("other.docx"));
    for (const char* name : {"chosen.txt", "turned.txt", "chosen-pipe.txt", "template.docx"})
      chosen.add(at(name), FileUse::Read);
    fs::remove(at("turned.txt"));
    fs::create_symlink(at("other.txt"), at("turned.txt"));
    fs::create_directory(at("out"));
    chosen.add(at("out/Jane_CV.pdf"), FileUse::Write);
  }
  std::string at(const std::string& name) const { return (h.dir.path() / name).string(); }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(at(name), std::ios::binary) << bytes;
  }
  // The outcome as one value: the result, or the error text.
  json upload(const char* command, const std::string& name) {
    auto r = h.call(command, {{"filePath", at(name)}});
    return r ? json(*r) : json(r.error());
  }

  ChosenFiles chosen;
  Harness h;
};

json outcome(const CommandResult& r) { return r ? json(*r) : json(r.error()); }

const std::string kNotChosen = "File not chosen";
const std::string kNotRegular = "Failed to read file: Not a regular file";

}  // namespace

TEST(ChosenFiles, TheDocumentCommandsReadOnlyWhatTheUserChose) {
  struct Case {
    const char* name;
    json as_run;  // what the app answers
    json automated;
  };
  const std::vector<Case> cases = {
      {"chosen.txt", "Jane Doe", "Jane Doe"},
      {"other.txt", kNotChosen, "secret"},
      {"link.txt", kNotChosen, "secret"},
      {"link-to-chosen.txt", "Jane Doe", "Jane Doe"},
      {"turned.txt", kNotChosen, "secret"},
      {"missing.txt", kNotChosen, "Failed to read file: No such file or directory"},
      // Neither blocks nor is read, chosen or not.
      {"pipe.txt", kNotChosen, kNotRegular},
      {"chosen-pipe.txt", kNotRegular, kNotRegular},
      {"folder.txt", kNotChosen, "Failed to read file: Is a directory"},
  };
  for (bool automation : {false, true}) {
    Rig r(automation);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (automation ? " under automation" : ""));
      EXPECT_EQ(r.upload("upload_resume", c.name), automation ? c.automated : c.as_run);
    }
    // Nothing the user did not choose became the resume.
    if (!automation) {
      EXPECT_EQ(*r.h.call("get_resume_text", json::object()), "Jane Doe");
    }

    auto t = r.upload("upload_cv_template", "template.docx");
    ASSERT_TRUE(t.is_string());
    EXPECT_EQ(json::parse(t.get<std::string>())["file_name"], "template.docx");
    auto other = r.upload("upload_cv_template", "other.docx");
    if (automation)
      EXPECT_EQ(json::parse(other.get<std::string>())["file_name"], "other.docx");
    else
      EXPECT_EQ(other, kNotChosen);
  }
}

TEST(ChosenFiles, ThePageMeasuresAndWritesOnlyWhatTheUserChose) {
  for (bool automation : {false, true}) {
    SCOPED_TRACE(automation ? "under automation" : "as the app runs");
    Rig r(automation);
    EXPECT_EQ(outcome(chosen_file_size(r.chosen, r.at("chosen.txt"))), 8);
    EXPECT_EQ(outcome(chosen_file_size(r.chosen, r.at("other.txt"))),
              automation ? json(6) : json(kNotChosen));
    for (const char* odd : {"pipe.txt", "folder.txt"})
      EXPECT_EQ(outcome(chosen_file_size(r.chosen, r.at(odd))),
                automation ? json("Cannot read " + r.at(odd)) : json(kNotChosen));

    const std::string pdf = text::encode_base64("%PDF-1.7");
    EXPECT_EQ(outcome(write_chosen_file(r.chosen, r.at("out/Jane_CV.pdf"), pdf)), nullptr);
    EXPECT_EQ(read_file(r.at("out/Jane_CV.pdf")), "%PDF-1.7");
    // Opened is not named for saving; another name in the same folder is not chosen.
    for (const char* other : {"chosen.txt", "out/other.pdf"}) {
      auto w = outcome(write_chosen_file(r.chosen, r.at(other), pdf));
      EXPECT_EQ(w, automation ? json(nullptr) : json(kNotChosen)) << other;
    }
    EXPECT_EQ(read_file(r.at("chosen.txt")), automation ? "%PDF-1.7" : "Jane Doe");
    // Bytes that did not arrive whole are never written.
    EXPECT_EQ(outcome(write_chosen_file(r.chosen, r.at("out/Jane_CV.pdf"), "JVBER!")),
              "Failed to write " + r.at("out/Jane_CV.pdf") + ": Invalid symbol 33, offset 5.");
    EXPECT_EQ(read_file(r.at("out/Jane_CV.pdf")), "%PDF-1.7");
  }
}

TEST(DroppedFiles, KeptStrictlyBoundedAndChosen) {
  TempDir runtime;
  ChosenFiles chosen(false);
  DroppedFiles dropped(chosen, runtime.path().string());
  auto kept = dropped.keep("../../notes.txt", text::encode_base64("dropped notes"));
  ASSERT_TRUE(kept) << kept.error();
  const std::string path = kept->get<std::string>();
  EXPECT_TRUE(path.starts_with(runtime.path().string() + "/app.corvane-drops-")) << path;
  EXPECT_EQ(fs::path(path).filename(), "notes.txt");
  EXPECT_EQ(read_file(path), "dropped notes");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(chosen.check(path, FileUse::Read));
  EXPECT_FALSE(chosen.check(path, FileUse::Write));

  const std::string limit(kMaxDroppedBytes, 'a');
  struct Case {
    std::string base64;
    std::string error;
  };
  const std::vector<Case> refused = {
      {"ZHJvcHBlZA",
       "Failed to keep the dropped file: its contents are not valid Base64 "
       "(Invalid padding.)"},
      {"ZHJv*HBlZA==",
       "Failed to keep the dropped file: its contents are not valid Base64 "
       "(Invalid symbol 42, offset 4.)"},
      {text::encode_base64(limit + "a"),
       "Failed to keep the dropped file: it is larger than 10 MiB"},
      {std::string(kMaxDroppedBytes * 2, 'A'),
       "Failed to keep the dropped file: it is larger than 10 MiB"},
  };
  for (const Case& c : refused) EXPECT_EQ(dropped.keep("cv.pdf", c.base64).error(), c.error);
  auto largest = dropped.keep("cv.txt", text::encode_base64(limit));
  ASSERT_TRUE(largest) << largest.error();
  EXPECT_EQ(fs::file_size(largest->get<std::string>()), kMaxDroppedBytes);
  // Only the two kept files were written.
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(runtime.path()))
    files += e.is_regular_file();
  EXPECT_EQ(files, 2);

  dropped.remove_all();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::is_empty(runtime.path()));
}
