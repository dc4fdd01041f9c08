#pragma once
// A test of the neural detector with Tesseract behind it: skipped where the build or the machine lacks
// the detector's files, a failure where they are there and do not load.
#include <gtest/gtest.h>

#include "ocr/engines.hpp"
#include "ocr_neural/neural_engine.hpp"

namespace vorn::ocr {

class NeuralEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ocr_neural::built_with_onnxruntime()) GTEST_SKIP() << "built without ONNX Runtime's header";
    if (auto folder = ocr_neural::locate_folder(); !folder)
      GTEST_SKIP() << "scripts/setup could not fetch the neural OCR files: " << folder.error().message;
    ASSERT_TRUE(neural_engine()) << "the files are there: failing to load them is a fault";
  }
};

}  // namespace vorn::ocr
