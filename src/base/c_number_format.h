// Numbers in definitions, reports, descriptions and tool arguments are
// written and read with '.', whatever locale the host process chose.
#pragma once

#include <locale.h>

namespace vexa {

// While one of these lives, number conversions on the calling thread run
// under the C locale; the thread's previous locale comes back afterwards.
class CNumberFormat {
 public:
  CNumberFormat() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (c) previous_ = uselocale(c);
  }
  ~CNumberFormat() {
    if (previous_) uselocale(previous_);
  }
  CNumberFormat(const CNumberFormat&) = delete;
  CNumberFormat& operator=(const CNumberFormat&) = delete;

 private:
  locale_t previous_ = static_cast<locale_t>(0);
};

}  // namespace vexa
