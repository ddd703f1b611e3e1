#pragma once

// The user's decimal and time separators. The program takes them from the system locale; tests
// pass both "," and "." explicitly.
struct LocaleSeparators {
  char Decimal = '.';
  char Time = ':';
};
