// Marks the symbols the shared library exports; everything else is hidden.
#pragma once

#define VEXA_EXPORT __attribute__((visibility("default")))
