/*
 * Turns the two configuration bytes into a one-line text record, keeps that record on disk, and
 * writes the bytes back to the device when a run ends. The file side parses strictly, so a damaged
 * record reads as none. The memory side is one process-wide slot: ArmRestore fills it, and
 * RestoreArmed marks it empty before touching the device, so a second call does nothing. The
 * descriptor in the slot is borrowed and must stay open until the slot is disarmed or used.
 */
#include "HostPlatform/Linux/SavedConfiguration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "SmbusHostRegisters.h"

namespace kbolt::linuxhw {
namespace {

// What the handler needs, fixed before any signal can reach it.
struct Armed {
  int fd = -1;
  ConfigBytes bytes;
  char record[256] = {};
};
Armed gArmed;
volatile sig_atomic_t gArmedValid = 0;

}  // namespace

std::string FormatConfigBytes(const ConfigBytes &bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "command=0x%02x host-configuration=0x%02x\n", bytes.command,
                bytes.host_config);
  return text;
}

std::optional<ConfigBytes> ParseConfigBytes(const std::string &text) {
  unsigned command = 0, host = 0;
  char tail = 0;
  // sscanf alone would take 0x3 for 0x03; formatting the result again and comparing rejects that,
  // upper-case digits and anything after the newline.
  if (std::sscanf(text.c_str(), "command=0x%2x host-configuration=0x%2x%c", &command, &host,
                  &tail) != 3 ||
      tail != '\n' ||
      text != FormatConfigBytes({static_cast<uint8_t>(command), static_cast<uint8_t>(host)})) {
    return std::nullopt;
  }
  return ConfigBytes{static_cast<uint8_t>(command), static_cast<uint8_t>(host)};
}

std::string SavedConfigurationPath(const std::string &state_dir, const PciLocation &where) {
  return state_dir + "/" + where.Name();
}

std::optional<ConfigBytes> ReadSavedConfiguration(const std::string &state_dir,
                                                  const PciLocation &where) {
  std::ifstream file(SavedConfigurationPath(state_dir, where));
  if (!file) {
    return std::nullopt;
  }
  // The record is one short line; read no more than one.
  char text[64] = {};
  file.read(text, sizeof text - 1);
  return ParseConfigBytes(std::string(text, static_cast<size_t>(file.gcount())));
}

bool WriteSavedConfiguration(const std::string &state_dir, const PciLocation &where,
                             const ConfigBytes &bytes) {
  if (mkdir(state_dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return false;
  }
  const std::string path = SavedConfigurationPath(state_dir, where);
  // The text goes to a .part file first and is renamed only once written and closed, so a failed
  // write leaves an earlier record untouched.
  const std::string part = path + ".part";
  const std::string text = FormatConfigBytes(bytes);
  const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return false;
  }
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool closed = close(fd) == 0;
  if (!written || !closed || rename(part.c_str(), path.c_str()) != 0) {
    unlink(part.c_str());
    return false;
  }
  return true;
}

void ArmRestore(int fd, const ConfigBytes &bytes, const std::string &record) {
  // Cleared while the slot is being filled, so a signal arriving midway finds nothing armed.
  gArmedValid = 0;
  gArmed.fd = fd;
  gArmed.bytes = bytes;
  std::snprintf(gArmed.record, sizeof gArmed.record, "%s", record.c_str());
  gArmedValid = 1;
}

void DisarmRestore() {
  gArmedValid = 0;
}

void RestoreArmed() {
  if (gArmedValid == 0) {
    return;
  }
  gArmedValid = 0;
  // Host configuration first: the host is disabled (if it was) before its decode goes.
  const bool back = pwrite(gArmed.fd, &gArmed.bytes.host_config, 1, SMB_CFG_HOST_CONFIG) == 1 &&
                    pwrite(gArmed.fd, &gArmed.bytes.command, 1, SMB_CFG_COMMAND) == 1;
  // If either register write fails, the record file stays, so the saved bytes can still be read
  // later.
  if (back && gArmed.record[0] != '\0') {
    unlink(gArmed.record);
  }
}

}  // namespace kbolt::linuxhw
