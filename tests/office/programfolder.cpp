// The office tests run the helper programs of the build's program folder (vkxlsread).
#include "common/globals.h"

#include <gtest/gtest.h>

namespace {

class ProgramFolder : public ::testing::Environment {
 public:
  void SetUp() override { ProgramDir = VK_PROGRAM_DIR; }
};

const auto* const kProgramFolder = ::testing::AddGlobalTestEnvironment(new ProgramFolder);

}  // namespace
