// Two network namespaces of the test's own joined by one veth pair, as two
// machines on one link would be: 10.231.0.1 on the first, 10.231.0.2 on the
// second. Both addresses exist only inside these namespaces; the machine's
// own network is not touched. Making them needs root and `ip netns`.
#pragma once

#include <string>
#include <vector>

namespace vexa::test {

class LinkedNamespaces {
 public:
  LinkedNamespaces();
  // Deletes both namespaces, and with them the pair.
  ~LinkedNamespaces();
  LinkedNamespaces(const LinkedNamespaces&) = delete;
  LinkedNamespaces& operator=(const LinkedNamespaces&) = delete;

  // Why they could not be made (for a skipped test's message); empty when
  // they were.
  const std::string& whyNot() const { return whyNot_; }

  // The address of `side` (0 or 1) on the link.
  static std::string address(int side);
  // `argv` run in namespace `side`.
  std::vector<std::string> inside(int side, const std::vector<std::string>& argv) const;
  // `argv` run in namespace `side` under a host name of its own, as on
  // another machine.
  std::vector<std::string> onHost(int side, const std::string& host,
                                  const std::vector<std::string>& argv) const;

 private:
  std::string names_[2];
  std::string whyNot_;
};

}  // namespace vexa::test
