// Formats the message of a debug message record the way the firmware's print routines do:
// the arguments sit in consecutive 8-byte slots (the Microsoft x64 variable-argument list).
// Freestanding: the host platform's listeners and the QEMU test host share it.
//
// Directives: %[flags][width][l|ll|L]{d,i,u,x,X,p,c,a,s,S,r,g,%}. Flags: '-' left-aligns,
// '0' pads numbers with zeros (after the sign), ',' groups decimal digits by three, '+'
// and ' ' sign a non-negative d or i; '#' is accepted and ignored. A '*' width takes its
// value from the next slot; widths stop at 256. Without l/L an integer is the low 32 bits
// of its slot (signed for d and i); %a is an ASCII string, %s and %S a UTF-16 one (shown
// as ASCII, '?' above 0x7F), %r an EFI_STATUS by name, %g a GUID, %p a pointer in 16 hex
// digits. An unknown directive is shown as written and takes no slot; at most
// MESSAGE_ARGUMENT_LIMIT slots are read, the rest count as 0.
#pragma once

#include "TextFormat/TextBuffer.h"

inline constexpr UINTN MESSAGE_ARGUMENT_LIMIT = 32;

VOID FormatDebugMessage(TextBuffer &Out, const CHAR8 *Format, const UINT64 *Arguments);
