#pragma once
// Scripts the next country dialog: remembers its list and picks an entry (-1 cancels).
#include <string>
#include <vector>

#include "support/fake_host.h"

namespace kl::test {

inline void ChooseInNextCountryDialog(FakeHost& host, std::vector<std::string>& list, int index) {
  host.dialogScripts.push_back([&list, index](FakeDialog& d) {
    list.clear();
    for (int i = 0; i < d.ListCount(201); ++i) list.push_back(d.ListText(201, i));
    if (index < 0) return d.Click(kIdCancel);
    d.Select(201, index);
    d.Click(kIdOk);
  });
}

}  // namespace kl::test
