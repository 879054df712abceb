// Every reader of image, package and description files, and every writer of
// them, given a file that is not a regular one: a FIFO (with and without a
// writer), a folder, /dev/zero, /dev/null, links to them. Each must end and give
// its documented open failure; each runs in a child process that an alarm ends,
// so one that waits or loops shows as "did not end" instead of stopping the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ImageTestFiles.h"
#include "image/BufBin.h"
#include "image/FileIo.h"
#include "image/FlashStoreMerge.h"
#include "image/INI.h"
#include "image/OneFileImage.h"
#include "image/Package.h"
#include "phonelink/DloadFile.h"
#include "phonesim/ImageRef.h"
#include "platform/WritableFile.h"

using namespace imagetest;

namespace {

// How long a reader's child may run. A reader that ends does so in
// milliseconds; one that waits on a FIFO or loops on /dev/zero never does. The
// bound only separates the two, far above any load on a shared machine.
constexpr unsigned kEndsWithinSeconds = 10;

// Runs `reader` in a child process and returns what it returned, or a text that
// says the child did not end.
std::string RunBounded(const std::function<std::string()>& reader) {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid < 0) return "no child";
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(kEndsWithinSeconds);
        const std::string result = reader();
        const bool sent = WriteFull(fds[1], result.data(), result.size()) == result.size();
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    std::string result;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) return "did not end (signal " + std::to_string(WTERMSIG(status)) + ")";
    return result;
}

// A file that is not a regular one: its path, and the entry of the inputs
// folder that names it (itself, or a link to it).
struct Special {
    const char* what;
    std::string path;
    std::string name;
};

struct Place {
    std::string in;    // the folder of the special inputs and of one regular file, "ok"
    std::string work;  // where outputs go
    std::string Ok() const { return in + "/ok"; }
};

struct Reader {
    const char* name;
    std::function<std::string(const Special&, const Place&)> run;
    std::function<std::string(const Special&, const Place&)> expected;
};

std::string Flag(bool b) { return b ? "1" : "0"; }

const Reader kReaders[] = {
    {"BufBin",
     // The image choice opens the file without waiting, then loads it.
     [](const Special& s, const Place&) {
         CFd fd = OpenForRead(s.path);
         if (!fd.IsOpen()) return std::string("not opened");
         CBufBin buf;
         const DWORD got = buf.LoadEboot(fd.Get());
         const std::string whole = std::to_string(got) + "/" + std::to_string(buf.m_dwLength);
         return whole + " counted " + Flag(buf.LoadOs(fd.Get(), 16)) + "/" +
                std::to_string(buf.m_dwLength);
     },
     [](const Special&, const Place&) { return std::string("0/0 counted 0/0"); }},
    {"DloadFile",
     [](const Special& s, const Place&) {
         RecordingMessageBox box;
         CDloadFile file(&box);
         const BOOL loaded = file.Load(s.path);
         CFd fd = OpenForRead(s.path);
         const BOOL fromOpen = fd.IsOpen() && file.LoadFromOpenFile(fd.Get(), 16);
         std::string text = Flag(loaded) + Flag(fromOpen) + " " + std::to_string(file.GetSize());
         for (const std::string& t : box.texts) text += " | " + t;
         return text;
     },
     [](const Special& s, const Place&) {
         return "00 0 |  Fail to read from " + s.path + "\n Please Check bin_file !";
     }},
    {"OpenOneFileImage",
     [](const Special& s, const Place& p) {
         CBufBin eboot, pda;
         CDloadFile phone;
         DownloadInfo info;
         const int rc = OpenOneFileImage(s.path, {eboot, pda, phone, info}, p.work).nResult;
         return std::to_string(rc) + " " + Flag(std::filesystem::is_empty(p.work));
     },
     [](const Special&, const Place&) { return std::string("-1 1"); }},
    {"MakeOneFile",
     [](const Special& s, const Place& p) {
         const std::string out = p.work + "/out.img";
         return std::to_string(MakeOneFile(out, p.in, s.name, "ok", "ok")) + " " +
                std::to_string(MakeOneFile(out, p.in, "ok", s.name, "ok")) + " " +
                std::to_string(MakeOneFile(out, p.in, "ok", "ok", s.name));
     },
     [](const Special&, const Place&) { return std::string("-11 -21 -31"); }},
    {"LoadPackage",
     [](const Special& s, const Place&) {
         CBufBin eboot, pda;
         CDloadFile phone;
         DownloadInfo info;
         const PackageLoadResult r = LoadPackage(s.path, {eboot, pda, phone, info});
         return Flag(r.bFound) + Flag(r.bResult);
     },
     [](const Special&, const Place&) { return std::string("00"); }},
    {"WritePackage",
     [](const Special& s, const Place& p) {
         const PackResult r =
             WritePackage({p.Ok(), "", s.path, p.Ok(), 0, 0}, p.work + "/upgrader");
         return Flag(r.bOk) + " " + r.strError + " " + Flag(std::filesystem::is_empty(p.work));
     },
     [](const Special& s, const Place&) {
         return "0 the PDA file " + s.path + " is not a regular file 1";
     }},
    {"DescriptionFiles",
     [](const Special& s, const Place&) {
         CIni ini(s.path);
         MergeTable table;
         ReadMergeTable(table, s.path);
         const OneFileDescription d = ReadOneFileDescription(s.path);
         return "[" + ini.GetString("FILE_DIR", "BOOT_IMAGE") + "] " +
                std::to_string(ini.GetInt("FILE_COUNT", "BOOT_IMAGE")) + " " +
                std::to_string(table.nFileCount) + " [" + table.szOutput + "] [" + d.strOutputFile +
                "]";
     },
     [](const Special&, const Place&) { return std::string("[] 0 0 [] []"); }},
    {"FlashStoreMerge",
     [](const Special& s, const Place& p) {
         const std::string ini = p.work + "/Stovra.ini";
         WriteText(ini, "[BOOT_IMAGE]\nFILE_COUNT=2\nFILE_DIR=" + p.in +
                            "\nFILE_NAME1=ok\nFILE_ADDR1=0\nFILE_NAME2=" + s.name +
                            "\nFILE_ADDR2=16\nFILE_END_ADDRESS=32\nOUTPUT_FILE=" + p.work +
                            "/out.bin\n");
         MergeTable table;
         ReadMergeTable(table, ini);
         RecordingMessageBox box;
         const MergeResult r = MergeFlashStore(table, box);
         std::string text = std::to_string(static_cast<int>(r));
         for (const std::string& t : box.texts) text += " | " + t;
         return text + " | " + Flag(Exists(p.work + "/out.bin"));
     },
     [](const Special& s, const Place& p) {
         return std::to_string(static_cast<int>(MergeResult::OpenFailed)) +
                " | Couldn't Open the File " + p.in + "/" + s.name + "!! | 0";
     }},
    {"PhoneSimImage",
     // The virtual phone's image of what it expects to receive.
     [](const Special& s, const Place&) {
         std::string error;
         const ImageRef ref = ImageRef::FromFile(s.path, &error);
         return std::to_string(ref.Size()) + " " + error;
     },
     [](const Special& s, const Place&) { return "0 " + s.path + ": not a regular file"; }},
};

class NonRegularFiles : public ::testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.Path().empty());
        m_place = {m_dir / "in", m_dir / "work"};
        namespace fs = std::filesystem;
        fs::create_directory(m_place.in);
        WriteFile(m_place.Ok(), Bytes(32, 1));
        const std::string in = m_place.in + "/";
        ASSERT_EQ(::mkfifo((in + "fifo").c_str(), 0600), 0);
        ASSERT_EQ(::mkfifo((in + "busy").c_str(), 0600), 0);
        // A writer that never writes: a read that waits for data waits for ever.
        m_writer = CFd(::open((in + "busy").c_str(), O_RDWR | O_CLOEXEC));
        ASSERT_TRUE(m_writer.IsOpen());
        fs::create_directory(in + "folder");
        fs::create_symlink("/dev/zero", in + "zero");
        fs::create_symlink("/dev/null", in + "null");
        fs::create_symlink("fifo", in + "fifo-link");
        fs::create_symlink("folder", in + "folder-link");
        m_specials = {
            {"FIFO", in + "fifo", "fifo"},
            {"FIFO with a writer", in + "busy", "busy"},
            {"folder", in + "folder", "folder"},
            {"/dev/zero", "/dev/zero", "zero"},
            {"/dev/null", "/dev/null", "null"},
            {"link to a FIFO", in + "fifo-link", "fifo-link"},
            {"link to a folder", in + "folder-link", "folder-link"},
        };
    }

    TempDir m_dir{"orvane-nonregular"};
    Place m_place;
    CFd m_writer;
    std::vector<Special> m_specials;
};

class NonRegularInputs : public NonRegularFiles {};
// The outputs are the test's own files only: a writer that failed to refuse
// one would replace it, and the machine's /dev/null is nobody's to replace.
// A device node of its own (the null device) where this user may make one.
class NonRegularOutputs : public NonRegularFiles {
protected:
    void SetUp() override {
        NonRegularFiles::SetUp();
        std::erase_if(m_specials,
                      [](const Special& s) { return s.path.rfind("/dev/", 0) == 0; });
        const std::string in = m_place.in + "/";
        if (::mknod((in + "device").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
            std::filesystem::create_symlink("device", in + "device-link");
            m_specials.push_back({"device", in + "device", "device"});
            m_specials.push_back({"link to a device", in + "device-link", "device-link"});
        }
    }
};

// The names in a folder with what each is, to see that nothing was added,
// removed or replaced there.
std::string Listing(const std::string& folder) {
    std::string text;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        struct stat st {};
        ::lstat((folder + "/" + name).c_str(), &st);
        text += name + ":" + std::to_string(st.st_mode & S_IFMT) + " ";
    }
    return text;
}

// The writers, each given a file that is not a regular one as its output.
struct Writer {
    const char* name;
    std::function<std::string(const Special&, const Place&)> run;
    std::function<std::string(const Special&)> expected;
};

const Writer kWriters[] = {
    {"MakeOneFile",
     [](const Special& s, const Place& p) {
         return std::to_string(MakeOneFile(s.path, p.in, "ok", "ok", "ok"));
     },
     [](const Special&) { return std::string("-1"); }},
    {"FlashStoreMerge",
     [](const Special& s, const Place& p) {
         const std::string ini = p.work + "/Stovra.ini";
         WriteText(ini, "[BOOT_IMAGE]\nFILE_COUNT=1\nFILE_DIR=" + p.in +
                            "\nFILE_NAME1=ok\nFILE_ADDR1=0\nFILE_END_ADDRESS=16\nOUTPUT_FILE=" +
                            s.path + "\n");
         MergeTable table;
         ReadMergeTable(table, ini);
         RecordingMessageBox box;
         std::string text = std::to_string(static_cast<int>(MergeFlashStore(table, box)));
         for (const std::string& t : box.texts) text += " | " + t;
         return text;
     },
     [](const Special& s) {
         return std::to_string(static_cast<int>(MergeResult::CreateFailed)) +
                " | Couldn't Create the File - " + s.path + "!!";
     }},
    {"WritePackage",
     [](const Special& s, const Place& p) {
         const PackResult r = WritePackage({p.Ok(), "", p.Ok(), p.Ok(), 0, 0}, s.path);
         return Flag(r.bOk) + " " + r.strError;
     },
     [](const Special& s) { return "0 the output " + s.path + " is not a regular file"; }},
    {"LogFile",
     // The device log file is appended to.
     [](const Special& s, const Place&) {
         CFd fd(OpenToAppend(s.path));
         return std::string(fd.IsOpen() ? "opened" : "refused");
     },
     [](const Special&) { return std::string("refused"); }},
};

TEST_P(NonRegularOutputs, OutputsAreRefusedAtOnceAndLeftAsTheyWere) {
    const Writer& writer = kWriters[GetParam()];
    for (const Special& s : m_specials) {
        SCOPED_TRACE(s.what);
        std::filesystem::remove_all(m_place.work);
        std::filesystem::create_directory(m_place.work);
        const std::string before = Listing(m_place.in);
        EXPECT_EQ(RunBounded([&] { return writer.run(s, m_place); }), writer.expected(s));
        // No temporary file left beside it, and the FIFO, folder or link is still one.
        EXPECT_EQ(Listing(m_place.in), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, NonRegularOutputs,
                         ::testing::Range<std::size_t>(0, std::size(kWriters)),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                             return std::string(kWriters[param.param].name);
                         });

TEST_P(NonRegularInputs, EndWithTheirOpenFailure) {
    const Reader& reader = kReaders[GetParam()];
    for (const Special& s : m_specials) {
        SCOPED_TRACE(s.what);
        std::filesystem::remove_all(m_place.work);
        std::filesystem::create_directory(m_place.work);
        EXPECT_EQ(RunBounded([&] { return reader.run(s, m_place); }), reader.expected(s, m_place));
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, NonRegularInputs,
                         ::testing::Range<std::size_t>(0, std::size(kReaders)),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                             return std::string(kReaders[param.param].name);
                         });

}  // namespace
