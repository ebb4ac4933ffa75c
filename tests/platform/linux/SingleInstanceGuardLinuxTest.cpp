// The single-instance guard against real processes: copies of a small helper program stand for other
// running copies of the application. Time is virtual; only process exits are waited for for real.
#include "app/SingleInstanceGuard.h"
#include "foundation/ManualScheduler.h"
#include "platform/linux/LinuxRunningApplications.h"
#include "support/TestPaths.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace talvora {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kBundleId = "com.talvora.test.copy";

// Virtual time for the guard's polls. With `blockUntilExitOf` set, the first sleep also waits (for real)
// until that child has exited, so "quits at once" does not race the polling.
class GuardClock : public Scheduler {
public:
    pid_t blockUntilExitOf = 0;
    void post(std::function<void()> fn) override { manual.post(std::move(fn)); }
    Cancellable after(double s, std::function<void()> fn) override { return manual.after(s, std::move(fn)); }
    Cancellable every(double s, std::function<void()> fn) override { return manual.every(s, std::move(fn)); }
    double now() const override { return manual.now(); }
    Date wallNow() const override { return manual.wallNow(); }
    bool isSchedulerThread() const override { return true; }
    void blockingSleep(double seconds) override {
        if (blockUntilExitOf > 0) {
            siginfo_t info{};
            while (waitid(P_PID, static_cast<id_t>(blockUntilExitOf), &info, WEXITED | WNOWAIT) != 0 &&
                   errno == EINTR) {
            }
            blockUntilExitOf = 0;
        }
        manual.advance(seconds);
    }
    ManualScheduler manual;
};

// A running copy of the helper program started from its own file.
class RunningCopy {
public:
    RunningCopy(const std::filesystem::path& program, bool ignoreTerm) {
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            const char* arg = ignoreTerm ? "--ignore-term" : nullptr;
            execl(program.c_str(), program.c_str(), arg, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        char buffer[16] = {};
        ssize_t n = read(out[0], buffer, sizeof buffer - 1); // blocks until "ready"
        close(out[0]);
        EXPECT_GT(n, 0) << "the helper did not start";
    }
    ~RunningCopy() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // Waits for the process to end and returns the signal that ended it (0 if it exited normally).
    int endingSignal() {
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    bool alive() const {
        return kill(pid_, 0) == 0 && !LinuxRunningApplications(kBundleId).isTerminated(pid_);
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

class SingleInstanceGuardLinuxTest : public ::testing::Test {
protected:
    void SetUp() override {
        program_ = dir_ / "talvora-copy";
        installProgram();
        bundle_.bundleIdentifier = kBundleId;
    }
    void installProgram() {
        std::filesystem::copy_file(std::string(TALVORA_TEST_HELPERS_DIR) + "/talvora_test_copy", program_,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
    }

    testing::TempDir dir_;
    std::filesystem::path program_;
    BundleInfo bundle_;
    GuardClock clock_;
    testing::LogCapture log_;
};

TEST_F(SingleInstanceGuardLinuxTest, NoOtherCopyMeansNoDelay) {
    LinuxRunningApplications apps(kBundleId, program_);
    SingleInstanceGuard::enforce(bundle_, apps, clock_);
    EXPECT_EQ(clock_.now(), 0.0);
    EXPECT_THAT(log_.messages("SingleInstance"), IsEmpty());
}

TEST_F(SingleInstanceGuardLinuxTest, CopyThatQuitsAtOnceIsAskedAndNotWaitedForTheWholeTimeout) {
    RunningCopy copy(program_, /*ignoreTerm=*/false);
    LinuxRunningApplications apps(kBundleId, program_);
    clock_.blockUntilExitOf = copy.pid();

    SingleInstanceGuard::enforce(bundle_, apps, clock_);

    EXPECT_EQ(copy.endingSignal(), SIGTERM);
    EXPECT_LT(clock_.now(), 0.2);
    auto messages = log_.messages("SingleInstance");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], std::string("another ") + kBundleId + " is running (pid " +
                               std::to_string(copy.pid()) + ", bundle on disk: yes) — asking it to quit");
}

TEST_F(SingleInstanceGuardLinuxTest, CopyIgnoringTheRequestIsForcedAfterFourSeconds) {
    RunningCopy copy(program_, /*ignoreTerm=*/true);
    LinuxRunningApplications apps(kBundleId, program_);

    SingleInstanceGuard::enforce(bundle_, apps, clock_);

    EXPECT_EQ(copy.endingSignal(), SIGKILL);
    // The full time-out passes before the force; the 0.5 s wait after it ends as soon as the copy is gone.
    EXPECT_GE(clock_.now(), 4.0 - 1e-6);
    EXPECT_LE(clock_.now(), 4.0 + 0.5 + 1e-6);
    auto messages = log_.messages("SingleInstance");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "pid " + std::to_string(copy.pid()) + " did not quit within 4.0s — forcing");
}

TEST_F(SingleInstanceGuardLinuxTest, CopyWhoseProgramWasDeletedGetsOneAndAHalfSeconds) {
    RunningCopy copy(program_, /*ignoreTerm=*/true);
    std::filesystem::remove(program_);
    LinuxRunningApplications apps(kBundleId, program_);

    SingleInstanceGuard::enforce(bundle_, apps, clock_);

    EXPECT_EQ(copy.endingSignal(), SIGKILL);
    EXPECT_GE(clock_.now(), 1.5 - 1e-6);
    EXPECT_LE(clock_.now(), 1.5 + 0.5 + 1e-6);
    auto messages = log_.messages("SingleInstance");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_THAT(messages[0], HasSubstr("bundle on disk: no"));
    EXPECT_EQ(messages[1], "pid " + std::to_string(copy.pid()) + " did not quit within 1.5s — forcing");
}

TEST_F(SingleInstanceGuardLinuxTest, CopyWhoseProgramWasReplacedCountsAsOnDisk) {
    RunningCopy copy(program_, /*ignoreTerm=*/false);
    std::filesystem::remove(program_);
    installProgram(); // an update put a new program at the same place
    LinuxRunningApplications apps(kBundleId, program_);
    clock_.blockUntilExitOf = copy.pid();

    SingleInstanceGuard::enforce(bundle_, apps, clock_);

    EXPECT_EQ(copy.endingSignal(), SIGTERM);
    ASSERT_FALSE(log_.messages("SingleInstance").empty());
    EXPECT_THAT(log_.messages("SingleInstance")[0], HasSubstr("bundle on disk: yes"));
}

TEST_F(SingleInstanceGuardLinuxTest, OtherProgramsAndThisProcessAreNeverListedOrSignalled) {
    RunningCopy stranger(program_, /*ignoreTerm=*/false);
    std::filesystem::path ours = dir_ / "another-program";
    std::filesystem::copy_file(program_, ours);
    LinuxRunningApplications apps(kBundleId, ours);

    EXPECT_THAT(apps.applications(kBundleId), IsEmpty());
    EXPECT_FALSE(apps.terminate(stranger.pid()));
    EXPECT_FALSE(apps.forceTerminate(stranger.pid()));
    EXPECT_FALSE(apps.terminate(getpid()));
    SingleInstanceGuard::enforce(bundle_, apps, clock_);
    EXPECT_TRUE(stranger.alive());
}

TEST_F(SingleInstanceGuardLinuxTest, ListsRunningCopiesWithTheirLocationAndOnlyForOurIdentifier) {
    RunningCopy copy(program_, /*ignoreTerm=*/false);
    LinuxRunningApplications apps(kBundleId, program_);

    auto listed = apps.applications(kBundleId);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].processIdentifier, copy.pid());
    EXPECT_EQ(listed[0].bundleIdentifier, std::optional<std::string>(kBundleId));
    EXPECT_EQ(listed[0].bundleLocation, std::optional<std::filesystem::path>(program_));
    EXPECT_FALSE(listed[0].isTerminated);
    EXPECT_THAT(apps.applications("com.talvora.other"), IsEmpty());
    EXPECT_TRUE(apps.currentBundleOnDisk());
}

} // namespace
} // namespace talvora
