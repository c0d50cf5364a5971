// Formats the message of a debug message record the way the firmware's print routines do:
// the arguments sit in consecutive 8-byte slots (the Microsoft x64 variable-argument list).
//
// Directives: %[-][0][width][l|L]{d,i,u,x,X,p,c,a,s,r,g,%}. Without l/L an integer is the
// low 32 bits of its slot (signed for d and i); %a is an ASCII string, %s a UTF-16 one
// (shown as ASCII), %r an EFI_STATUS by name, %g a GUID, %p a pointer. A '*' width takes
// its value from the next slot.
#pragma once

#include "qemu/TextBuffer.h"

inline constexpr UINTN MESSAGE_ARGUMENT_LIMIT = 32;

VOID FormatDebugMessage(TextBuffer &Out, const CHAR8 *Format, const UINT64 *Arguments);
