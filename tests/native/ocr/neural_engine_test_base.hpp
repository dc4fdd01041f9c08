#pragma once
// A test of the neural detector with Tesseract behind it: skipped where the build or the machine lacks
// the detector's files, a failure where they are there and do not load.
#include <gtest/gtest.h>

#include "models_folder.hpp"
#include "ocr/engines.hpp"

namespace vorn::ocr {

class NeuralEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto missing = testing::neural_files_missing()) GTEST_SKIP() << *missing;
    ASSERT_TRUE(neural_engine()) << "the files are there: failing to load them is a fault";
  }
};

}  // namespace vorn::ocr
