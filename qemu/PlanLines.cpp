#include "qemu/PlanLines.h"

static_assert(PlanLines::BUFFER_SIZE > PLAN_MAX_LINE + 1, "a whole line must fit the buffer");

PlanLinesNext PlanLines::Next(const CHAR8 *&Line, UINTN &Length) {
  Number_++;
  UINTN Scan = Start_;
  for (;;) {
    while (Scan < End_ && Buffer_[Scan] != '\n') {
      Scan++;
    }
    if (Scan < End_ || (AtEnd_ && Start_ < End_)) {
      break;  // a whole line, or the last one without its '\n'
    }
    if (AtEnd_) {
      Number_--;
      return PlanLinesNext::End;
    }
    if (Scan - Start_ > PLAN_MAX_LINE) {
      return PlanLinesNext::TooLong;
    }
    // Move what is left of the buffer to its front and read behind it.
    const UINTN Kept = End_ - Start_;
    __builtin_memmove(Buffer_, Buffer_ + Start_, Kept);
    Start_ = 0;
    End_ = Kept;
    Scan = Kept;
    UINTN Got = BUFFER_SIZE - End_;
    Status_ = Read_(Context_, reinterpret_cast<UINT8 *>(Buffer_ + End_), &Got);
    if (EFI_ERROR(Status_)) {
      return PlanLinesNext::ReadError;
    }
    // More than asked would be a broken reader; it is taken as the end.
    if (Got == 0 || Got > BUFFER_SIZE - End_) {
      AtEnd_ = TRUE;
    } else {
      End_ += Got;
    }
  }
  Length = Scan - Start_;
  if (Length > PLAN_MAX_LINE) {
    return PlanLinesNext::TooLong;
  }
  Line = Buffer_ + Start_;
  Start_ = Scan < End_ ? Scan + 1 : Scan;
  return PlanLinesNext::Line;
}

VOID PlanLines::Restart() {
  Start_ = 0;
  End_ = 0;
  AtEnd_ = FALSE;
  Number_ = 0;
  Status_ = EFI_SUCCESS;
}
