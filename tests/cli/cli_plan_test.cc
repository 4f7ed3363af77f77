// The command line's planning over the fake file layer: which calls are refused before
// anything is written, with which line and status, and how a report is to be written; and the
// one answer to "same folder?" that planning and the listing's checks share.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "extract/file_layer.h"
#include "fake_file_layer.h"
#include "listing.h"
#include "run_plan.h"

namespace {

using extract::FileKind;
using testing_support::Bytes;
using testing_support::FakeFileLayer;

// Shared contents for the fake files, so that the cases differ by paths, kinds and ids and not by
// what the files hold.
const Bytes kSome = {'d', 'a', 't', 'a'};

// Builds the request a command line would give. An empty output stands for no -o, so this helper
// cannot express an -o with an empty name, and fields without a parameter here, such as list, keep
// their defaults.
cli::Request request(std::vector<std::string> inputs, std::string output = "",
                     std::string report = "") {
  cli::Request request;
  request.inputs = std::move(inputs);
  // Read before the next line moves output away: a moved-from string may be empty, and outputGiven
  // would then be wrong.
  request.outputGiven = !output.empty();
  request.output = std::move(output);
  request.report = std::move(report);
  return request;
}

// One planning call and its expected answer. The files come as a function and not as a finished
// layer, because the test makes a fresh FakeFileLayer and lets the case fill it.
struct PlanCase {
  const char* what;
  std::function<void(FakeFileLayer&)> files;  // the files there before the call
  cli::Request request;
  int status;           // 0 for none
  std::string refusal;  // the line, "" for none
};

// googletest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in PlanCase's namespace. Without it a failing case would be shown as raw bytes.
void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.what; }

class Planning : public testing::TestWithParam<PlanCase> {};

TEST_P(Planning, RefusesBeforeAnythingIsWritten) {
  const PlanCase& c = GetParam();
  FakeFileLayer files;
  c.files(files);
  const auto before = files.files;
  cli::RunPlan plan;
  const auto refusal = cli::planRun(files, c.request, plan);
  // An accepted call is compared as status 0 and an empty line, so the same two checks serve
  // refused and accepted cases. The message must match in full, not just in part.
  EXPECT_EQ(refusal ? refusal->status : 0, c.status);
  EXPECT_EQ(refusal ? refusal->message : "", c.refusal);
  // Planning only looks.
  EXPECT_EQ(files.files, before);
  // The copy in `before` covers only the map of files, so the layer's log of calls is searched
  // too. rfind with position 0 can match only at the start of the string, so a result other than 0
  // means that the entry does not begin with that name.
  for (const std::string& call : files.calls) {
    EXPECT_TRUE(call.rfind("createTemporary", 0) != 0 && call.rfind("makeFolder", 0) != 0 &&
                call.rfind("openStream", 0) != 0)
        << call;
  }
}

// For form cases that need nothing beyond the in.bin which the test itself puts there.
void none(FakeFileLayer&) {}

std::vector<PlanCase> planCases() {
  std::vector<PlanCase> cases = {

      PlanCase{"two inputs in one folder",
               [](FakeFileLayer& f) {
                 // Without -o an input's images go into the folder it lies in, here a/ for both,
                 // so their numbered names would collide.
                 f.files["a/x.pak"] = kSome;
                 f.files["a/y.pak"] = kSome;
               },
               request({"a/x.pak", "a/y.pak"}), 2,
               "a/x.pak and a/y.pak would write into the same folder (use -o)"},
      PlanCase{"two inputs of one name with -o",
               [](FakeFileLayer& f) {
                 // With -o an input's folder is named by the last part of its path: both come to
                 // out/x.pak although they lie in different folders. The refusal no longer
                 // suggests -o, which is already given.
                 f.files["a/x.pak"] = kSome;
                 f.files["b/x.pak"] = kSome;
               },
               request({"a/x.pak", "b/x.pak"}, "out"), 2,
               "a/x.pak and b/x.pak would write into the same folder"},
      PlanCase{"an input that another input's run writes",
               [](FakeFileLayer& f) {
                 // The run of a.pak writes numbered images into out/a.pak, and the second input
                 // bears just such a name there, so the run could write over an input.
                 f.files["a.pak"] = kSome;
                 f.files["out/a.pak/000002.png"] = kSome;
               },
               request({"a.pak", "out/a.pak/000002.png"}, "out"), 2,
               "out/a.pak/000002.png is a name the run of a.pak writes"},
      PlanCase{"a file where an input's folder is to be made",
               [](FakeFileLayer& f) {
                 // Only out/one.dat is blocked, by a file of that name; out/two.dat is free. The
                 // call is still refused as a whole, before the second input gets its turn.
                 f.files["a/one.dat"] = kSome;
                 f.files["a/two.dat"] = kSome;
                 f.files["out/one.dat"] = kSome;
               },
               request({"a/one.dat", "a/two.dat"}, "out"), 2, "out/one.dat: Not a folder."},
      PlanCase{"a block device without -o",
               [](FakeFileLayer& f) {
                 // The one case of the table with status 1; the other refusals have 2.
                 f.files["/dev/sdb"] = kSome;
                 f.devices.insert("/dev/sdb");
               },
               request({"/dev/sdb"}), 1, "/dev/sdb: A device needs an output folder (-o)."},
      PlanCase{"a report under a name the run writes",
               [](FakeFileLayer& f) { f.files["found/broken.dat"] = kSome; },
               request({"found/broken.dat"}, "", "found/000007.png"), 2,
               "--report: found/000007.png is a name the run writes"},
      PlanCase{"a report under a name the run writes, in other case",
               [](FakeFileLayer& f) { f.files["found/broken.dat"] = kSome; },
               request({"found/broken.dat"}, "", "found/000007.PNG"), 2,
               "--report: found/000007.PNG is a name the run writes"},
      PlanCase{"a report that is an input",
               [](FakeFileLayer& f) { f.files["same/game.pak"] = kSome; },
               request({"same/game.pak"}, "out", "same/game.pak"), 2,
               "--report: same/game.pak is an input of the run"},
      PlanCase{"a report that is a folder",
               [](FakeFileLayer& f) {
                 f.files["in.bin"] = kSome;
                 f.folders.insert("od");
               },
               request({"in.bin"}, "", "od"), 2, "--report: od: Is a folder."},
      PlanCase{"a report whose folder is missing",
               [](FakeFileLayer& f) { f.files["in.bin"] = kSome; },
               request({"in.bin"}, "", "od/a.bin/x.tsv"), 2, "--report: od/a.bin: No such folder."},
      PlanCase{"a report whose folder is a file",
               [](FakeFileLayer& f) { f.files["in.bin"] = kSome; },
               request({"in.bin"}, "", "in.bin/x.tsv"), 2, "--report: in.bin: Not a folder."},
      PlanCase{"a report on a block device",
               [](FakeFileLayer& f) {
                 f.files["in.bin"] = kSome;
                 f.kinds["disk"] = FileKind::kBlockDevice;
               },
               request({"in.bin"}, "", "disk"), 2,
               "--report: disk: Is a block device, which a report would write over."},
      PlanCase{"a report on a socket",
               [](FakeFileLayer& f) {
                 f.files["in.bin"] = kSome;
                 f.kinds["sock"] = FileKind::kOther;
               },
               request({"in.bin"}, "", "sock"), 2,
               "--report: sock: Not a file, a pipe or a terminal."},
      PlanCase{"a listing of two inputs in one folder",
               [](FakeFileLayer& f) {
                 f.files["a/x.pak"] = kSome;
                 f.files["a/y.pak"] = kSome;
               },
               [] {
                 // The inputs of the first case again: what was refused there with 2 passes once
                 // list is set. The lambda is called on the spot because request() has no
                 // parameter for list.
                 auto r = request({"a/x.pak", "a/y.pak"});
                 r.list = true;
                 return r;
               }(),
               0, ""},
      PlanCase{"a report beside its input", [](FakeFileLayer& f) { f.files["in.bin"] = kSome; },
               request({"in.bin"}, "", "found.tsv"), 0, ""},
      PlanCase{"two inputs into folders of their own",
               [](FakeFileLayer& f) {
                 f.files["a/x.pak"] = kSome;
                 f.files["b/y.pak"] = kSome;
                 f.folders.insert("out");
               },
               request({"a/x.pak", "b/y.pak"}, "out", "out/found.tsv"), 0, ""}};
#if !defined(_WIN32)
  // Windows has no folders of devices and processes in its tree.
  cases.push_back(PlanCase{"a report to be made in /dev",
                           [](FakeFileLayer& f) {
                             // /dev/found.tsv itself is not put there, so the refusal is about
                             // making a new file in /dev. A device that already stands there is
                             // accepted, as /dev/stdout is in the form cases below.
                             f.files["in.bin"] = kSome;
                             f.folders.insert("/dev");
                             f.folderIds["/dev"] = {1, 900, 0, 0, 0};
                           },
                           request({"in.bin"}, "", "/dev/found.tsv"), 2,
                           "--report: /dev/found.tsv: No file is made or replaced in /dev."});
#endif
  return cases;
}

// These run as Table/Planning, so a filter for Planning.* alone does not reach them.
INSTANTIATE_TEST_SUITE_P(Table, Planning, testing::ValuesIn(planCases()),
                         [](const testing::TestParamInfo<PlanCase>& info) {
                           std::string name = info.param.what;
                           // googletest takes only letters, digits and underscores in a
                           // parameter's name, and wants each name once. "without -o" becomes
                           // "without__o", so two descriptions that differ only in punctuation
                           // would clash.
                           for (char& c : name) {
                             // The cast matters: isalnum is undefined for a negative char.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

struct FormCase {
  std::string report;
  std::function<void(FakeFileLayer&)> files;
  cli::ReportForm form;
};

TEST(Planning, ChoosesHowTheReportIsWritten) {
  const std::vector<FormCase> cases = {
    {"found.tsv", none, cli::ReportForm::kFile},
    {"-", none, cli::ReportForm::kStandardOutput},
    {"ff", [](FakeFileLayer& f) { f.kinds["ff"] = FileKind::kFifo; }, cli::ReportForm::kStream},
    {"/dev/stdout", [](FakeFileLayer& f) { f.kinds["/dev/stdout"] = FileKind::kCharacterDevice; },
     cli::ReportForm::kStream},
#if !defined(_WIN32)
    // /proc/self/fd/1 redirected into a file: the file behind it, written into.
    {"/proc/self/fd/1",
     [](FakeFileLayer& f) {
       // The kind is left as a plain file's, as a redirected descriptor looks, yet the expected
       // form is kStream and not the kFile of found.tsv. The folder ids and the link's target are
       // what set this name apart.
       f.files["/proc/self/fd/1"] = {};
       f.folders.insert("/proc");
       f.folderIds["/proc/self/fd"] = {1, 901, 0, 0, 0};
       f.folderIds["/proc"] = {1, 901, 0, 0, 0};
       f.links["/proc/self/fd/1"] = "/home/me/out.tsv";
     },
     cli::ReportForm::kStream},
#endif
  };
  for (const FormCase& c : cases) {
    FakeFileLayer files;
    files.files["in.bin"] = kSome;
    c.files(files);
    cli::RunPlan plan;
    const auto refusal = cli::planRun(files, request({"in.bin"}, "", c.report), plan);
    // The streamed text is evaluated only when the expectation fails, thus only when there is a
    // refusal whose message can be read.
    EXPECT_FALSE(refusal) << c.report << ": " << refusal->message;
    EXPECT_EQ(plan.reportForm, c.form) << c.report;
  }
}

// Folders' ids as a file system gives them: `index` tells folders apart, and folders made in
// one clock tick share their size and times.
extract::FileId folderId(std::uint64_t index) { return {7, index, 4096, 1000, 1000}; }

// The ids 10 and 11 agree in everything but the index, so a comparison by size and times would
// take the siblings for one folder. The link carries od's whole id and counts as od, and the slash
// at the end of a path makes no difference.
TEST(SameFolder, SiblingsMadeInOneTickAreTwo) {
  FakeFileLayer files;
  files.folderIds["od"] = folderId(10);
  files.folderIds["other"] = folderId(11);
  files.folderIds["link-to-od"] = folderId(10);
  EXPECT_FALSE(extract::sameFolder(files, "od", "other"));
  EXPECT_TRUE(extract::sameFolder(files, "od/", "link-to-od"));
  // The listing's check of a report's name asks the same: a report in a sibling folder is
  // no output of the run.
  extract::NamingOptions naming;
  // Both the folder and the name must fit: the first path has a run's name in another folder, the
  // last has the right folder but a name the numbering does not give.
  EXPECT_FALSE(cli::isRunOutput(files, "other/000001.png", "od/", naming));
  EXPECT_TRUE(cli::isRunOutput(files, "link-to-od/000001.png", "od/", naming));
  EXPECT_FALSE(cli::isRunOutput(files, "link-to-od/found.tsv", "od/", naming));
}

TEST(SameFolder, SpellingsOfOneFolderOnAFileSystemThatFoldsCase) {
  // A FUSE vfat driver gives each spelling its own index, the size and times the folder's.
  FakeFileLayer files;
  // X.PAK and x.pak differ in index just as the siblings od and other do, but here the names are
  // equal except for case, and that makes them one folder. y.pak has the same size and times too,
  // and stays a folder of its own by its name.
  files.folderIds["out"] = folderId(1);
  files.folderIds["out/X.PAK"] = folderId(20);
  files.folderIds["out/x.pak"] = folderId(21);
  files.folderIds["out/y.pak"] = folderId(22);
  EXPECT_TRUE(extract::sameFolder(files, "out/X.PAK/", "out/x.pak/"));
  EXPECT_FALSE(extract::sameFolder(files, "out/X.PAK/", "out/y.pak/"));
}

TEST(SameFolder, FoldersNotYetThereByTheirNamesInTheFoldersAbove) {
  FakeFileLayer files;
  files.folderIds["out"] = folderId(1);
  files.folderIds["link"] = folderId(1);
  files.folderIds["else"] = folderId(2);
  // Neither a.pak has an id, so the answer comes from the parents, which share index 1, and from
  // the equal last names. The next two checks break one condition each: else has index 2, and
  // b.pak is another name.
  EXPECT_TRUE(extract::sameFolder(files, "out/a.pak/", "link/a.pak"));
  EXPECT_FALSE(extract::sameFolder(files, "out/a.pak/", "else/a.pak/"));
  EXPECT_FALSE(extract::sameFolder(files, "out/a.pak/", "out/b.pak/"));
  // Here the parent new is missing as well, and the two spellings must still come out as one
  // folder.
  EXPECT_TRUE(extract::sameFolder(files, "new/a.pak/", "new/a.pak"));
}

}  // namespace
