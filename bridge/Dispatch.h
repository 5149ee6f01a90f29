// Internal to the bridge: the library-wide operation tables.
#pragma once

#include <array>

#include "AddInBridge.h"

namespace notilka::bridge {

struct OperationTables {
  std::array<void*, 5> InitDone{};
  std::array<void*, 17> LanguageExtender{};
  std::array<void*, 2> Locale{};
};

extern OperationTables Tables;
void FillOperationTables();

}  // namespace notilka::bridge
