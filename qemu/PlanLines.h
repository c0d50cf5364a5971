// A plan's lines, read from a file in pieces through one fixed buffer, so that a plan of
// any size runs in the same memory: the rigs read \plan.txt twice through it, once to
// check every line before anything runs and once to run them.
#pragma once

#include "Uefi/UefiBaseType.h"
#include "qemu/Plan.h"

// Reads up to *Size bytes at the file's current position into Buffer; *Size is what was
// read, 0 at the end of the file.
typedef EFI_STATUS (*PLAN_READ)(VOID *Context, UINT8 *Buffer, UINTN *Size);

enum class PlanLinesNext : UINT8 { Line, End, TooLong, ReadError };

class PlanLines {
 public:
  // constexpr, so that a rig's one instance is constant-initialized: the images run no
  // constructors of their own.
  constexpr PlanLines(PLAN_READ Read, VOID *Context) : Read_(Read), Context_(Context) {}

  // Back to the first line, for a reader whose file was set back to its start.
  VOID Restart();

  // The next line, without its '\n' (the last one may have none); Line and Length stay
  // valid until the next call. TooLong: a line longer than PLAN_MAX_LINE. ReadError: the
  // read failed, its status in Status().
  PlanLinesNext Next(const CHAR8 *&Line, UINTN &Length);
  // The number, from 1, of the line Next handed back or stopped at last.
  UINTN Number() const { return Number_; }
  EFI_STATUS Status() const { return Status_; }

  // Room for the longest line, its '\n' and more, so that each read fetches many lines.
  static constexpr UINTN BUFFER_SIZE = 64 * 1024;

 private:
  PLAN_READ Read_;
  VOID *Context_;
  CHAR8 Buffer_[BUFFER_SIZE] = {};
  UINTN Start_ = 0;  // the first byte not yet handed out
  UINTN End_ = 0;    // the bytes read so far into Buffer_
  BOOLEAN AtEnd_ = FALSE;
  UINTN Number_ = 0;
  EFI_STATUS Status_ = EFI_SUCCESS;
};
