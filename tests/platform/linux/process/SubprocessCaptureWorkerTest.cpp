/*
 * Checks how SubprocessCaptureWorker runs a child executable and turns its exit status, standard
 * output and standard error into a CaptureWorkerResult. The fixture writes a numbered shell script
 * for each worker in a TempDir and builds the worker with a state directory, a time-out and a kill
 * grace; scripts cat JSON made by json::dump of an expected result. The tests cover which stream
 * is believed for each exit, trimming and UTF-8 checks on standard error, start failures, the
 * argument list and inherited descriptors, large output on both pipes, and stopping at the
 * time-out.
 */
#include "platform/linux/process/SubprocessCaptureWorker.hpp"
#include "ScopedEnvironment.hpp"

#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

using namespace qb;
using qb::test::ScopedEnvironment;
using qb::test::TempDir;

namespace {

// A fixture that makes throwaway shell-script workers and the JSON files they print.
class SubprocessCaptureWorkerTest : public ::testing::Test {
  protected:
    // A worker whose executable is a shell script with the given body.
    std::unique_ptr<SubprocessCaptureWorker>
    workerRunning(const std::string& body, std::chrono::seconds timeout = std::chrono::seconds(60),
                  std::chrono::milliseconds grace = SubprocessCaptureWorker::defaultKillGrace) {
        // The counter gives each script a new name, so creating another worker never rewrites a
        // script an earlier worker runs.
        std::filesystem::path script = dir / ("worker" + std::to_string(++scripts) + ".sh");
        writeScript(script, body);
        return std::make_unique<SubprocessCaptureWorker>(script, stateDirectory, timeout, grace);
    }
    static void writeScript(const std::filesystem::path& script, const std::string& body) {
        test::writeFile(script, "#!/bin/sh\n" + body + "\n");
        // Mode 0755 makes the script executable; the 0644 case below shows the start failing
        // without it.
        std::filesystem::permissions(script, std::filesystem::perms(0755));
    }

    // Writes a JSON document for the script to print with cat.
    std::string fileHolding(const std::string& name, const std::string& text) {
        test::writeFile(dir / name, text);
        return (dir / name).string();
    }

    // A full result with diagnostics and, although ok, an error string, so an unchanged round trip
    // shows every field survives decoding.
    static CaptureWorkerResult completedResult() {
        CaptureDiagnostics diagnostics;
        diagnostics.trigger = "library_changed";
        diagnostics.scannedAt = 1767225600;
        diagnostics.positiveDeltas = 2;
        diagnostics.emittedCompletions = 3;
        diagnostics.metrics.trackCount = 4210;
        diagnostics.metrics.residentLoadedBytes = 123456789;
        CaptureWorkerResult result;
        result.ok = true;
        result.error = "baseline_recovered_after_unreadable_state";
        result.diagnostics = diagnostics;
        return result;
    }

    TempDir dir;
    // The space in the name checks that the path reaches the child as one argument.
    std::filesystem::path stateDirectory = dir / "state dir";
    int scripts = 0;
};

} // namespace

TEST_F(SubprocessCaptureWorkerTest, ExitZeroWithDecodableResultIsReturnedUnchanged) {
    const CaptureWorkerResult expected = completedResult();
    std::string file = fileHolding("ok.json", json::dump(expected.toJson()) + "\n");
    // With exit 0 and decodable output, the noise on standard error is ignored.
    EXPECT_EQ(workerRunning("cat '" + file + "'; echo 'noise' >&2; exit 0")->run("launch"),
              expected);

    // A child that breaks the exit rule and reports ok false with status 0 is still believed.
    CaptureWorkerResult failed;
    failed.error = "Library unavailable";
    std::string failedFile = fileHolding("failed.json", json::dump(failed.toJson()));
    EXPECT_EQ(workerRunning("cat '" + failedFile + "'")->run("launch"), failed);
}

TEST_F(SubprocessCaptureWorkerTest, NonZeroExitIsAFailureWhateverStandardOutputSays) {
    CaptureWorkerResult failed;
    failed.error = "Library unavailable";
    std::string file = fileHolding("failed.json", json::dump(failed.toJson()));
    std::string ok = fileHolding("ok.json", json::dump(completedResult().toJson()));

    CaptureWorkerResult silent = workerRunning("cat '" + file + "'; exit 1")->run("launch");
    // On a non-zero exit standard output is ignored, and with standard error empty the error is
    // the generic capture_worker_failed.
    EXPECT_EQ(silent, (CaptureWorkerResult{false, "capture_worker_failed", std::nullopt}));

    // Standard error is trimmed of its surrounding blank lines, spaces and tabs, leaving just the
    // message.
    CaptureWorkerResult told =
        workerRunning("cat '" + ok + "'; printf '  \\n Library unavailable\\n\\t\\n' >&2; exit 1")
            ->run("launch");
    EXPECT_EQ(told, (CaptureWorkerResult{false, "Library unavailable", std::nullopt}));

    // Death by SIGKILL counts as failure even though a valid result was printed first.
    CaptureWorkerResult killed = workerRunning("cat '" + ok + "'; kill -9 $$")->run("launch");
    EXPECT_EQ(killed, (CaptureWorkerResult{false, "capture_worker_failed", std::nullopt}));
}

TEST_F(SubprocessCaptureWorkerTest, ExitZeroWithoutADecodableResultFallsBackToStandardError) {
    // Exit 0 with nothing on either stream gives the generic error.
    EXPECT_EQ(workerRunning("exit 0")->run("launch").error, "capture_worker_failed");
    // {"ok": true} alone does not decode as a result, so standard error is used after trimming,
    // with ok false and no diagnostics.
    CaptureWorkerResult result =
        workerRunning("echo '{\"ok\": true}'; echo ' result incomplete ' >&2")->run("launch");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "result incomplete");
    EXPECT_FALSE(result.diagnostics);
}

TEST_F(SubprocessCaptureWorkerTest, StandardErrorThatIsNotUTF8GivesTheGenericError) {
    // The bytes \377\376 are not valid UTF-8, so the standard error text is dropped for the
    // generic error.
    EXPECT_EQ(workerRunning("printf 'bad \\377\\376 bytes' >&2; exit 1")->run("launch").error,
              "capture_worker_failed");
    // Valid multi-byte text survives, and Unicode spaces are trimmed like ASCII ones.
    EXPECT_EQ(workerRunning("printf '\\342\\200\\203Bibliothèque verrouillée\\n' >&2; exit 1")
                  ->run("launch")
                  .error,
              "Bibliothèque verrouillée");
}

TEST_F(SubprocessCaptureWorkerTest, ExecutableThatCannotStartIsReportedWithTheSystemsReason) {
    // The error is "cannot start", the path and the system's message for the failed start:
    // ENOENT's text here, EACCES's below for the 0644 file.
    SubprocessCaptureWorker missing(dir / "no-such-program", stateDirectory);
    CaptureWorkerResult result = missing.run("launch");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error,
              "cannot start " + (dir / "no-such-program").string() + ": No such file or directory");
    EXPECT_FALSE(result.diagnostics);

    test::writeFile(dir / "not-executable", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(dir / "not-executable", std::filesystem::perms(0644));
    EXPECT_EQ(SubprocessCaptureWorker(dir / "not-executable", stateDirectory).run("x").error,
              "cannot start " + (dir / "not-executable").string() + ": Permission denied");
}

TEST_F(SubprocessCaptureWorkerTest, ChildGetsExactlyTheFiveArgumentsAndTheEnvironment) {
    ScopedEnvironment environment;
    environment.set("QB_WORKER_TEST_MARK", "inherited");
    const std::string args = (dir / "args.txt").string();
    // The quotes, spaces and $HOME in the trigger must reach the child unchanged, so no shell
    // parses the arguments.
    const std::string trigger = "library_changed_trailing 'quoted' $HOME";
    CaptureWorkerResult result =
        workerRunning("printf '%s\\n' \"$#\" \"$@\" \"$QB_WORKER_TEST_MARK\" > '" + args +
                      "'; exit 3")
            ->run(trigger);
    EXPECT_FALSE(result.ok);
    // $# is 5: --run-capture-worker, --state-directory and its path, --trigger and the trigger;
    // then comes the inherited variable.
    EXPECT_EQ(test::readFile(args), "5\n--run-capture-worker\n--state-directory\n" +
                                        stateDirectory.string() + "\n--trigger\n" + trigger +
                                        "\ninherited\n");
}

TEST_F(SubprocessCaptureWorkerTest, ChildInheritsNoOtherDescriptors) {
    test::writeFile(dir / "leak-marker", "");
    // Without close-on-exec this descriptor would pass through a plain exec, so its absence in the
    // child is the worker's doing.
    int leaky = ::open((dir / "leak-marker").c_str(), O_RDONLY); // without close-on-exec
    ASSERT_GE(leaky, 3);
    const std::string listing = (dir / "fds.txt").string();
    workerRunning("ls -l /proc/$$/fd > '" + listing + "'")->run("launch");
    ::close(leaky);
    const std::string open = test::readFile(listing);
    // The pipe: entries show the listing ran with the worker's output pipes attached.
    EXPECT_NE(open.find("pipe:"), std::string::npos) << "no listing: " << open;
    EXPECT_EQ(open.find("leak-marker"), std::string::npos) << open;
}

TEST_F(SubprocessCaptureWorkerTest, LargeOutputOnBothStreamsDoesNotStall) {
    // Far more than a pipe holds, on both streams: reading only after the exit would hang.
    CaptureWorkerResult big = completedResult();
    // 1 << 20 is 1'048'576 bytes of error text, and the script first writes as many x bytes to
    // standard error; that far exceeds a pipe's buffer, so both streams must be drained while the
    // child runs.
    big.error = std::string(1 << 20, 'e');
    std::string file = fileHolding("big.json", json::dump(big.toJson()));
    CaptureWorkerResult result =
        workerRunning("head -c 1048576 /dev/zero | tr '\\0' 'x' >&2; cat '" + file + "'")
            ->run("launch");
    EXPECT_EQ(result, big);

    CaptureWorkerResult failed =
        workerRunning("head -c 1048576 /dev/zero | tr '\\0' ' '; echo 'out of memory' >&2; exit 1")
            ->run("launch");
    EXPECT_EQ(failed.error, "out of memory");
}

TEST_F(SubprocessCaptureWorkerTest, WorkersRunTheExecutableAsItWasWhenTheServiceStarted) {
    const std::filesystem::path installed = dir / "quillabrenta";
    writeScript(installed, "echo 'the build that started' >&2; exit 1");
    // Built before the name is replaced, the worker keeps running the first script, even after the
    // name is removed.
    SubprocessCaptureWorker worker(installed, stateDirectory);
    // A package upgrade writes the new file beside the old one and renames it over.
    writeScript(dir / "quillabrenta.dpkg-new", "echo 'a later build' >&2; exit 1");
    std::filesystem::rename(dir / "quillabrenta.dpkg-new", installed);
    EXPECT_EQ(worker.run("launch").error, "the build that started");
    std::filesystem::remove(installed);
    EXPECT_EQ(worker.run("launch").error, "the build that started");
}

TEST_F(SubprocessCaptureWorkerTest, AKilledWorkerThatKeepsItsPipesIsLeftBehind) {
    // A process outside the worker's group holds its pipes, as a worker stuck in the kernel
    // would: the kill cannot end them, and the service must not wait for ever.
    const std::string escaped = (dir / "escaped.pid").string();
    const auto start = std::chrono::steady_clock::now();
    // setsid puts the background sleep in its own session and process group, outside the group the
    // worker kills, while it keeps the inherited pipe ends open for 30 s; the time-out is 1 s and
    // the grace 300 ms.
    const CaptureWorkerResult result =
        workerRunning("setsid sleep 30 & echo $! > '" + escaped + "'; sleep 60",
                      std::chrono::seconds(1), std::chrono::milliseconds(300))
            ->run("launch");
    const auto took = std::chrono::steady_clock::now() - start;
    ::kill(std::stoi(test::readFile(escaped)), SIGKILL);
    EXPECT_EQ(result,
              (CaptureWorkerResult{false, "capture worker stopped: no result within 1 seconds",
                                   std::nullopt}));
    // 10 s, well below the 30 s the escaped process holds the pipes, shows that run returned
    // without waiting for end of file.
    EXPECT_LT(took, std::chrono::seconds(10));
}

TEST_F(SubprocessCaptureWorkerTest, AWorkerThatNeverEndsIsStoppedAtTheTimeOut) {
    // The shell's own child holds the pipes too: the whole process group must go.
    const CaptureWorkerResult result =
        workerRunning("echo '{\"ok\":true'; sleep 60; echo late", std::chrono::seconds(1))
            ->run("launch");
    // The partial JSON printed before the sleep is not taken as a result, and the message gives
    // the time-out in whole seconds, even for 1.
    EXPECT_EQ(result,
              (CaptureWorkerResult{false, "capture worker stopped: no result within 1 seconds",
                                   std::nullopt}));
}
