/*
 * Takes a snapshot of the real SMBus controller, puts it into words and undoes what an earlier run
 * left behind. Open or OpenWithPorts has to succeed first, because they set up the config file,
 * the paths and the port access that the later calls share. Read then fills a ControllerState,
 * DescribeState turns it into lines without touching the hardware, and Reset acts on that same
 * snapshot, host registers before configuration. With I/O decode off, only the configuration is
 * read and written back.
 */
#include "HostPlatform/Linux/ControllerReset.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "SmbusHostRegisters.h"

namespace kbolt::linuxhw {
namespace {

constexpr uint8_t kSpdWriteDisable = 0x10;
// A KILL ends a transfer within a few bus clocks; 20 ms is far past any.
constexpr int kKillPolls = 200;
// 200 polls with 100,000 ns between them make up the 20 ms that Reset's timeout message names, so
// a change to either number has to change that text too.
constexpr long kKillPollNs = 100'000;

std::string Hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", value);
  return text;
}

// Names the set bits in the order of the list, joined by commas. A set bit that the list lacks
// adds nothing to the text, which is why the callers print the raw hex value beside it.
std::string Bits(uint8_t value, std::initializer_list<std::pair<uint8_t, const char *>> names) {
  std::string text;
  for (const auto &[bit, name] : names) {
    if ((value & bit) != 0) {
      text += text.empty() ? "" : ", ";
      text += name;
    }
  }
  return text.empty() ? "none" : text;
}

std::string Config(const ConfigBytes &bytes) {
  return "command " + Hex2(bytes.command) + " (I/O decode " +
         ((bytes.command & SMB_CFG_IO_ENABLE) != 0 ? "on" : "off") + "), host configuration " +
         Hex2(bytes.host_config) + " (" +
         Bits(bytes.host_config, {{SMB_HCFG_HOST_ENABLE, "host enabled"},
                                  {SMB_HCFG_SMI_ENABLE, "SMI enabled"},
                                  {SMB_HCFG_I2C_ENABLE, "I2C enabled"},
                                  {kSpdWriteDisable, "SPD write-disable"}}) +
         ")";
}

}  // namespace

std::vector<std::string> DescribeState(const ControllerState &state) {
  std::vector<std::string> lines;
  lines.push_back("now: " + Config(state.config));
  lines.push_back(state.before ? "before the last run: " + Config(*state.before) +
                                     " (its record is still there: it did not put them back)"
                               : std::string("no record of a run that did not put the "
                                             "configuration back"));
  // Read leaves status and control at their zero defaults in this case, so printing them would
  // show an idle controller that nobody looked at.
  if (!state.decoded) {
    lines.push_back(
        "host registers: not reachable with I/O decode off, and no transfer can "
        "run without it");
  } else {
    lines.push_back("host status " + Hex2(state.status) + " (" +
                    Bits(state.status, {{SMB_STS_BUSY, "busy: a transfer is running"},
                                        {SMB_STS_DONE, "done"},
                                        {SMB_STS_DEVICE_ERROR, "device error"},
                                        {SMB_STS_BUS_ERROR, "bus error"},
                                        {SMB_STS_FAILED, "failed (killed)"},
                                        {SMB_STS_IN_USE, "in use: claimed"},
                                        {SMB_STS_BYTE_DONE, "byte done"}}) +
                    "), host control " + Hex2(state.control));
  }
  return lines;
}

// The paths are kept because Read and Reset look for the saved record in state_dir later on.
std::string ControllerReset::OpenConfig(const SystemPaths &paths) {
  paths_ = paths;
  return OpenConfigForWriting(config_, paths, view_);
}

std::string ControllerReset::Open(const SystemPaths &paths) {
  if (std::string problem = OpenConfig(paths); !problem.empty()) {
    return problem;
  }
  if (std::string problem = GrantPorts(grant_, view_); !problem.empty()) {
    return problem;
  }
  ports_ = &grant_;
  return "";
}

// Only the address of `ports` is stored, so the object behind it must outlive the last Read or
// Reset.
std::string ControllerReset::OpenWithPorts(const SystemPaths &paths, const PortIo &ports) {
  if (std::string problem = OpenConfig(paths); !problem.empty()) {
    return problem;
  }
  ports_ = &ports;
  return "";
}

std::optional<ControllerState> ControllerReset::Read() const {
  const std::optional<uint32_t> command = config_.Read(SMB_CFG_COMMAND, 8);
  const std::optional<uint32_t> host = config_.Read(SMB_CFG_HOST_CONFIG, 8);
  if (!command || !host) {
    return std::nullopt;
  }
  ControllerState state;
  state.config = {static_cast<uint8_t>(*command), static_cast<uint8_t>(*host)};
  state.before = ReadSavedConfiguration(paths_.state_dir, view_.smbus);
  state.decoded = ports_ != nullptr && (*command & SMB_CFG_IO_ENABLE) != 0;
  if (state.decoded) {
    // IN_USE is the host's semaphore: a read that finds it clear sets it. Reading the
    // state must not leave the controller claimed, so a claim the read made is given back.
    const auto status_port = static_cast<uint16_t>(view_.io_base + SMB_STATUS);
    state.status = ports_->In8(status_port);
    state.control = ports_->In8(static_cast<uint16_t>(view_.io_base + SMB_CONTROL));
    if ((state.status & SMB_STS_IN_USE) == 0) {
      ports_->Out8(status_port, SMB_STS_IN_USE);
    }
  }
  return state;
}

std::vector<std::string> ControllerReset::Reset(const ControllerState &state,
                                                std::string &problem) {
  std::vector<std::string> done;
  const auto port = [&](uint8_t reg) { return static_cast<uint16_t>(view_.io_base + reg); };
  if (state.decoded) {
    // A KILL bit left set counts as much as a running transfer, since it would block the next one.
    // The branch then ends by writing control to 0 in both cases.
    const bool kill = (state.status & SMB_STS_BUSY) != 0 || (state.control & SMB_CTL_KILL) != 0;
    if (kill) {
      ports_->Out8(port(SMB_CONTROL), SMB_CTL_KILL);
      bool ended = false;
      for (int poll = 0; poll < kKillPolls && !ended; ++poll) {
        // These reads can claim the semaphore as well; the status write after the kill gives it
        // back.
        ended = (ports_->In8(port(SMB_STATUS)) & SMB_STS_BUSY) == 0;
        if (!ended) {
          const timespec wait{0, kKillPollNs};
          nanosleep(&wait, nullptr);
        }
      }
      // KILL stays set until cleared, and refuses every transfer while it is.
      ports_->Out8(port(SMB_CONTROL), 0);
      done.push_back(ended ? "killed the running transfer"
                           : "sent KILL, but the controller still shows busy after 20 ms");
      if (!ended) {
        problem = "the controller stays busy after a KILL: only a platform reset clears it";
      }
    }
    // This read claims the semaphore if it was free; the write below releases it either way.
    const uint8_t status = ports_->In8(port(SMB_STATUS));
    ports_->Out8(port(SMB_STATUS), SMB_STS_RELEASE);
    // After a kill the fresh status is reported, as the kill may have changed it. Otherwise the
    // snapshot is, so the line matches what DescribeState showed.
    const uint8_t shown = kill ? status : state.status;
    if ((shown & SMB_STS_RELEASE) != 0) {
      done.push_back("cleared host status " + Hex2(shown) +
                     ((shown & SMB_STS_IN_USE) != 0 ? " (the semaphore released)" : ""));
    }
  }
  // This comes after the port work because the saved command byte may turn I/O decode off, and the
  // host registers would then no longer answer.
  if (state.before) {
    const bool back = config_.Write(SMB_CFG_HOST_CONFIG, 8, state.before->host_config) &&
                      config_.Write(SMB_CFG_COMMAND, 8, state.before->command);
    if (back) {
      // The record goes only when both writes succeeded; after a failure it stays for another
      // attempt.
      unlink(SavedConfigurationPath(paths_.state_dir, view_.smbus).c_str());
      done.push_back("put back the configuration the last run found: " + Config(*state.before));
    } else {
      problem =
          "could not write the configuration back (" + std::string(std::strerror(errno)) + ")";
    }
  }
  if (done.empty()) {
    done.push_back("nothing to do: no transfer running, no status set, no record left");
  }
  return done;
}

}  // namespace kbolt::linuxhw
