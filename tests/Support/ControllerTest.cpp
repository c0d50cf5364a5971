/*
 * Builds the hardware scripts and the surroundings that the SMBus controller tests run in. Script
 * appends expected accesses in order, and its larger steps are put together from Read, Write and
 * Raw, so one chain describes a whole transaction. The fixture resets the module state, attaches
 * the hardware fake and points the global tables at its own fakes, then undoes this in TearDown.
 * PublishTopology fills a topology record and hands it to PublishHob, which wraps it in a HOB
 * list.
 */
#include "tests/Support/ControllerTest.h"

#include <algorithm>
#include <cstring>

#include "Guid/ChipsetTopology.h"
#include "Guid/HobList.h"
#include "KestrelBoltSettings.h"
#include "Library/TscTimerLib/TscTimerLib.h"
#include "Library/TscTimerLib/TscTimerState.h"
#include "Pi/PiHob.h"
#include "Platform/Host/HostModuleState.h"
#include "Platform/PciExpressLib.h"
#include "Platform/ServiceTables.h"
#include "Smbus/Controller/SmbusAccess.h"
#include "Smbus/Controller/SmbusAccessState.h"

namespace kbolt::test {

// Every port access is expected to follow a fresh read of the base register, whose masked value
// plus the offset gives the port. Code that kept the base from an earlier access would not match.
Script &Script::Read(uint8_t Offset, uint8_t Value) {
  Accesses_.push_back(MmioRead(Config_ + SMB_CFG_IO_BASE, 32, BaseRegister_));
  Accesses_.push_back(
      PortRead(static_cast<uint16_t>((BaseRegister_ & SMB_IO_BASE_MASK) + Offset), Value));
  return *this;
}

Script &Script::Write(uint8_t Offset, uint8_t Value) {
  Accesses_.push_back(MmioRead(Config_ + SMB_CFG_IO_BASE, 32, BaseRegister_));
  Accesses_.push_back(
      PortWrite(static_cast<uint16_t>((BaseRegister_ & SMB_IO_BASE_MASK) + Offset), Value));
  return *this;
}

Script &Script::Then(const std::vector<Reg> &Regs) {
  for (const Reg &Entry : Regs) {
    Entry.Write ? Write(Entry.Offset, Entry.Value) : Read(Entry.Offset, Entry.Value);
  }
  return *this;
}

Script &Script::Raw(const Access &Entry) {
  Accesses_.push_back(Entry);
  return *this;
}

Script &Script::Look() {
  return Raw(MmioRead(Config_ + SMB_CFG_IO_BASE, 32, BaseRegister_));
}

Script &Script::Prepare(uint8_t Command, uint8_t HostConfig) {
  return Look().Preparation(Command, HostConfig);
}

// Both settings are read, changed and written back, so the bits found there must survive. Kept
// apart from Prepare for scripts that already hold the base read.
Script &Script::Preparation(uint8_t Command, uint8_t HostConfig) {
  Raw(MmioRead(Config_ + SMB_CFG_COMMAND, 8, Command));
  Raw(MmioWrite(Config_ + SMB_CFG_COMMAND, 8, Command | SMB_CFG_IO_ENABLE));
  Raw(MmioRead(Config_ + SMB_CFG_HOST_CONFIG, 8, HostConfig));
  return Raw(MmioWrite(Config_ + SMB_CFG_HOST_CONFIG, 8, HostConfig | SMB_HCFG_HOST_ENABLE));
}

// The in-use bit is tested first, so a host owned by someone else gets no write even when it is
// also busy. Otherwise 0x9E leaves out bits 0, 5 and 6: a status of 0x24 is answered with 0x04.
// The last mask drops bits 1 and 2 of the host configuration, so 0x07 becomes 0x01.
Script &Script::Idle(uint8_t Status, uint8_t HostConfig) {
  Read(SMB_STATUS, Status);
  if ((Status & SMB_STS_IN_USE) != 0) {
    return *this;
  }
  if ((Status & SMB_STS_BUSY) != 0) {
    return Write(SMB_STATUS, 0x40);  // its own claim given back, nothing else
  }
  Write(SMB_STATUS, Status & 0x9E);  // SMBALERT kept for its handler
  Raw(MmioRead(Config_ + SMB_CFG_HOST_CONFIG, 8, HostConfig));
  return Raw(MmioWrite(Config_ + SMB_CFG_HOST_CONFIG, 8, HostConfig & 0xF9));
}

// The control write comes last because it starts the transaction: data, address and command must
// be in place by then.
Script &Script::Start(const std::vector<Reg> &DataRegisters, uint8_t AuxControl,
                      const std::vector<uint8_t> &BlockLoad, uint8_t AddressByte,
                      uint8_t CommandRegister, uint8_t CommandByte, uint8_t StartCode) {
  Then(DataRegisters);
  Write(SMB_AUX_CONTROL, AuxControl);
  Read(SMB_CONTROL, 0x00);
  for (uint8_t Byte : BlockLoad) {
    Write(SMB_BLOCK_DATA, Byte);
  }
  Write(SMB_ADDRESS, AddressByte);
  Write(CommandRegister, CommandByte);
  return Write(SMB_CONTROL, StartCode);
}

Script &Script::BusError() {
  Read(SMB_STATUS, SMB_STS_BUS_ERROR);
  Write(SMB_STATUS, 0x08);
  Write(SMB_STATUS, 0x9E);
  return Write(SMB_AUX_STATUS, 0x01);
}

// Polling ends at the first read that is not busy or after 100 reads. Two busy reads give 0x01,
// 0x01, 0x10; with 100 there is no closing read. The control register is cleared either way.
Script &Script::Kill(uint8_t BusyReads) {
  Write(SMB_CONTROL, 0x02);
  for (uint8_t Poll = 0; Poll < BusyReads; Poll++) {
    Read(SMB_STATUS, 0x01);
  }
  if (BusyReads < 100) {
    Read(SMB_STATUS, 0x10);
  }
  return Write(SMB_CONTROL, 0x00);
}

Script &Script::Cleanup() {
  Write(SMB_AUX_STATUS, 0x01);
  Write(SMB_AUX_CONTROL, 0x00);
  return Write(SMB_STATUS, 0xDE);  // the release is the last write
}

// The reset has to come first, since it would wipe the pointers set after it.
void ControllerTest::SetUp() {
  HostResetModuleState();
  HostAttachHardware(&Hw);
  SetPciExpressBase(PCI_EXPRESS_BASE);
  gSmst = &Smst.Table;
  gST = &Boot.System;
  gBS = &Boot.Boot;
  mRegisterAccess = &RegisterAccess.Protocol;
  mTscFrequency = TSC_HZ;
}

void ControllerTest::TearDown() {
  Hw.VerifyAndClear();
  HostAttachHardware(nullptr);
  // The fakes die with the fixture: nothing may point at them afterwards.
  HostResetModuleState();
}

void ControllerTest::PublishHob(const EFI_GUID &Guid, const std::vector<uint8_t> &Data) {
  // Rounded up to a multiple of 8 so that the end marker is aligned: 10 data bytes after the
  // 24-byte header make 34, which becomes 40.
  const size_t GuidHobLength = (sizeof(EFI_HOB_GUID_TYPE) + Data.size() + 7) & ~size_t{7};
  HobList.assign((GuidHobLength + sizeof(EFI_HOB_GENERIC_HEADER)) / 8, 0);
  auto *Bytes = reinterpret_cast<uint8_t *>(HobList.data());
  EFI_HOB_GUID_TYPE Header{};
  Header.Header.HobType = EFI_HOB_TYPE_GUID_EXTENSION;
  Header.Header.HobLength = static_cast<UINT16>(sizeof(EFI_HOB_GUID_TYPE) + Data.size());
  Header.Name = Guid;
  std::memcpy(Bytes, &Header, sizeof(Header));
  std::copy(Data.begin(), Data.end(), Bytes + sizeof(Header));
  EFI_HOB_GENERIC_HEADER End{};
  End.HobType = EFI_HOB_TYPE_END_OF_HOB_LIST;
  End.HobLength = sizeof(End);
  std::memcpy(Bytes + GuidHobLength, &End, sizeof(End));
  Boot.AddEntry(gEfiHobListGuid, HobList.data());
}

// The three vectors need an element for every chipset instance. A DataSize below the structure's
// size cuts the record short; a larger one leaves 0xA5 in the tail, so bytes that were not set do
// not read as zero.
void ControllerTest::PublishTopology(uint8_t Revision, std::vector<uint8_t> Present,
                                     std::vector<uint8_t> Segment, std::vector<uint8_t> Bus,
                                     size_t DataSize) {
  std::vector<uint8_t> Data(DataSize, 0xA5);
  CHIPSET_TOPOLOGY_INFO Info{};
  std::memset(&Info, 0xA5, sizeof(Info));
  Info.Revision = Revision;
  for (size_t Index = 0; Index < CHIPSET_INSTANCE_COUNT; Index++) {
    Info.Present[Index] = Present[Index];
    Info.Segment[Index] = Segment[Index];
    Info.Bus[Index] = Bus[Index];
  }
  std::memcpy(Data.data(), &Info, std::min(DataSize, sizeof(Info)));
  PublishHob(gChipsetTopologyHobGuid, Data);
}

}  // namespace kbolt::test
