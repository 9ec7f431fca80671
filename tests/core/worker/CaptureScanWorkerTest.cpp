#include "CaptureControllerHarness.hpp"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

TEST(CaptureScanWorker, APassOfAnotherProcessKeepsItFromTouchingAnything) {
    TempDir dir;
    FakeLibrary library;
    library.setTracks({song("000000000000000A", 3)});
    TestStateLock lock;
    lock.holdElsewhere(true);
    CaptureScanWorker worker(library, CaptureBaselineStore(dir.path()),
                             CaptureRuntimeStore(dir.path()), lock);
    const CaptureWorkerResult result = worker.run("launch", 1700000000);
    EXPECT_EQ(result, (CaptureWorkerResult{false,
                                           "Capture state write failed: another capture pass is "
                                           "running",
                                           std::nullopt}));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}
