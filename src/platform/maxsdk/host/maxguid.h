// 128-bit identifiers of the host 2025 menu system, parsed from their text form.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace MaxSDK {

class MaxGuid {
public:
  MaxGuid() = default;
  // Accepts "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" in either case, with or without
  // braces; anything else gives the all-zero id.
  explicit MaxGuid(const wchar_t* text);
  static MaxGuid FromString(const wchar_t* text) { return MaxGuid(text); }

  bool IsNull() const;
  std::wstring ToString() const;  // upper case, without braces
  bool operator==(const MaxGuid& o) const { return bytes_ == o.bytes_; }
  bool operator!=(const MaxGuid& o) const { return !(*this == o); }
  bool operator<(const MaxGuid& o) const { return bytes_ < o.bytes_; }

private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace MaxSDK
