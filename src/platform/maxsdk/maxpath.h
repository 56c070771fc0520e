// Host paths and the INI profile functions of MaxSDK::Util.
#pragma once

#include "strclass.h"

namespace MaxSDK {
namespace AssetManagement {
enum AssetType {
  kOtherAsset = 0,
  kBitmapAsset = 1,
  kXRefAsset = 2,
  kPhotometricAsset = 3,
  kAnimationAsset = 4,
  kVideoPost = 5,
  kBatchRender = 6,
  kExternalLink = 7,
  kRenderOutput = 8,
  kPreRenderScript = 9,
  kPostRenderScript = 10,
  kSoundAsset = 11,
  kContainerAsset = 12,
};
}  // namespace AssetManagement

namespace Util {

class Path {
public:
  Path() = default;
  Path(const MCHAR* p) : path_(p ? p : L"") {}
  Path(const MSTR& p) : path_(p) {}

  const MCHAR* GetCStr() const { return path_.data(); }
  const MSTR& GetString() const { return path_; }
  bool IsEmpty() const { return path_.isNull(); }
  // Drive-letter, UNC and rooted paths are absolute.
  bool IsAbsolute() const;
  // Relative paths are taken against the current scene's project folder; "."
  // and ".." parts are folded.
  Path GetResolvedAbsolutePath() const;
  bool Exists() const;
  Path& Append(const Path& leaf);
  MSTR GetFileName() const;
  bool operator==(const Path& o) const { return path_ == o.path_; }

private:
  MSTR path_;
};

// The system's private-profile functions: the file keeps its encoding (UTF-16LE
// with a byte-order mark, or UTF-8). A missing file, section or key gives the
// default (null: empty); the text is cut to size - 1 characters; the result is the
// number of characters copied. A null section lists the section names, a null key
// the keys of the section, each ended by a zero and the list by a second zero.
DWORD GetPrivateProfileStringW(const MCHAR* section, const MCHAR* key, const MCHAR* defaultValue,
                               MCHAR* returned, DWORD size, const MCHAR* fileName);
// Creates file, section and key as needed; a null value deletes the key, a null
// key the section. FALSE when the file cannot be written.
BOOL WritePrivateProfileStringW(const MCHAR* section, const MCHAR* key, const MCHAR* value,
                                const MCHAR* fileName);

}  // namespace Util
}  // namespace MaxSDK
