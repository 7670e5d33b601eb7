// Starting programs on the Windows backend: straight through CreateProcessA,
// and through the shell when the system answers that the program asks for
// administrator rights (Wine never does, so a test hook makes the start fail
// as Windows would). Both ways give the program the same arguments and
// folder and a handle that is waited for. The program is a copy of the
// recorder.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/Kernel.h"
#include "platform/Testing.h"
#include "tests/support/GameFolder.h"
#include "tests/support/TempFolder.h"

namespace {

std::string RecorderProgram()
{
    char self[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, self, MAX_PATH);
    const std::string path = self;
    return path.substr(0, path.find_last_of('\\') + 1) + "tarnis-test-recorder.exe";
}

struct SStartCase {
    const char* name;
    bool elevationRequired;  // the system refuses CreateProcess with ERROR_ELEVATION_REQUIRED
    const char* arguments;   // the command line after the quoted program path
    std::vector<std::string> expected;
};

void PrintTo(const SStartCase& c, std::ostream* os) { *os << c.name; }

class ProcessStartTest : public ::testing::TestWithParam<SStartCase> {
protected:
    void SetUp() override
    {
        root_ = MakeTempFolder("tarnis-start");
        ASSERT_FALSE(root_.empty());
        folder_ = std::make_unique<GameFolder>(root_ + "update tool\\", root_ + "calls.log");
        ASSERT_TRUE(::CopyFileA(RecorderProgram().c_str(), Program().c_str(), FALSE));
        ::SetEnvironmentVariableA("TARNIS_RECORDER_LOG", folder_->LogPath().c_str());
        ASSERT_TRUE(folder_->Release());  // the update program ends at once
    }
    void TearDown() override
    {
        std::error_code ec;
        for (int attempt = 0; attempt < 50 && std::filesystem::exists(root_, ec); ++attempt) {
            std::filesystem::remove_all(root_, ec);
            if (ec) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::string Program() const { return folder_->Path() + "tnupdate.exe"; }
    // The folder as the program sees it: no trailing separator.
    std::string Folder() const { return root_ + "update tool"; }

    std::string root_;
    std::unique_ptr<GameFolder> folder_;
};

TEST_P(ProcessStartTest, ProgramGetsItsArgumentsAndFolderAndIsWaitedFor)
{
    const SStartCase& c = GetParam();
    if (c.elevationRequired) tarnis::PlatformTesting::FailNextProcessStartWithElevationRequired();
    std::string line = "\"" + Program() + "\"";
    if (*c.arguments) line += std::string(" ") + c.arguments;
    const tarnis::HANDLE process = tarnis::StartProcess(line, Folder(), false);
    ASSERT_NE(process, nullptr);
    EXPECT_NE(tarnis::GetProcessId(process), 0u);
    EXPECT_EQ(tarnis::WaitForSingleObject(process, 20000), WAIT_OBJECT_0);
    EXPECT_TRUE(tarnis::CloseHandle(process));

    const std::vector<SRecordedStart> starts = folder_->ReadLog();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].program, "tnupdate.exe");
    EXPECT_EQ(starts[0].arguments, c.expected);
    EXPECT_EQ(starts[0].folder, Folder());
    EXPECT_TRUE(starts[0].ended) << "the wait ended before the program did";
}

INSTANTIATE_TEST_SUITE_P(
    Starts, ProcessStartTest,
    ::testing::Values(
        SStartCase{"Direct", false, "-launch \"two words\" \"say \\\"hi\\\"\"", {"-launch", "two words", "say \"hi\""}},
        SStartCase{"ThroughTheShell", true, "-launch \"two words\" \"say \\\"hi\\\"\"",
                   {"-launch", "two words", "say \"hi\""}},
        SStartCase{"ThroughTheShellWithoutArguments", true, "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ElevatedStartTest, ProgramTheShellCannotStartIsNotStarted)
{
    // As when the user refuses consent: no handle, no start.
    const std::string root = MakeTempFolder("tarnis-start");
    ASSERT_FALSE(root.empty());
    tarnis::PlatformTesting::FailNextProcessStartWithElevationRequired();
    EXPECT_EQ(tarnis::StartProcess("\"" + root + "missing updater.exe\" -launch", root, false), nullptr);
    std::filesystem::remove_all(root);
}

}  // namespace
