#pragma once

#include "core/locale_separators.h"

// The decimal and time separators of the user's locale (QLocale::system()).
LocaleSeparators SystemLocaleSeparators();
