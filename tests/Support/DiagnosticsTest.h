// Every diagnostics test starts from a driver at its load state, inside a fresh test
// firmware with its SMRAM described; misuse of the firmware fails the test where it happens.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Platform/Host/HostModuleState.h"
#include "Platform/MemoryLib.h"
#include "tests/Support/TestFirmware.h"

namespace kbolt::diagnostics_test {

using kbolt::test::CapturedReport;
using kbolt::test::TestFirmware;

class DiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Firmware = std::make_unique<TestFirmware>();
    Firmware->OnMisuse = [](const std::string &What) { ADD_FAILURE() << What; };
    kbolt::test::FirmwareKnobs Knobs;
    Knobs.DescribeSmram = true;
    Firmware->Install(Knobs);
  }
  void TearDown() override {
    Firmware.reset();
    HostResetModuleState();
  }
  std::unique_ptr<TestFirmware> Firmware;
};

}  // namespace kbolt::diagnostics_test
