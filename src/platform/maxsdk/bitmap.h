// Bitmaps, their file information and the bitmap manager. Output goes to real
// PNG files; other file types are refused.
#pragma once

#include "maxpath.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr int BMM_NO_TYPE = 0;
constexpr int BMM_LINE_ART = 1;
constexpr int BMM_PALETTED = 2;
constexpr int BMM_GRAY_8 = 3;
constexpr int BMM_GRAY_16 = 4;
constexpr int BMM_TRUE_16 = 5;
constexpr int BMM_TRUE_32 = 6;
constexpr int BMM_TRUE_64 = 7;

constexpr long BMM_SINGLEFRAME = -2000000L;
constexpr int BMM_CLOSE_COMPLETE = 0;
constexpr int BMM_CLOSE_ABANDON = 1;

typedef unsigned short BMMRES;
constexpr BMMRES BMMRES_SUCCESS = 0;
constexpr BMMRES BMMRES_ERRORTAKENCARE = 1;
constexpr BMMRES BMMRES_FILENOTFOUND = 2;
constexpr BMMRES BMMRES_MEMORYERROR = 3;
constexpr BMMRES BMMRES_NODRIVER = 4;
constexpr BMMRES BMMRES_IOERROR = 5;
constexpr BMMRES BMMRES_INVALIDFORMAT = 6;
constexpr BMMRES BMMRES_CORRUPTFILE = 7;
constexpr BMMRES BMMRES_BADFILEHEADER = 9;
constexpr BMMRES BMMRES_INTERNALERROR = 11;
constexpr BMMRES BMMRES_ERRORGENERAL = 19;

// One pixel, 16 bits per channel.
struct BMM_Color_64 {
  WORD r = 0, g = 0, b = 0, a = 0;
};

class BitmapInfo {
public:
  BitmapInfo() = default;
  explicit BitmapInfo(const MCHAR* name) { SetName(name); }

  const MCHAR* Name() const { return name_.data(); }
  const MCHAR* Filename() const { return name_.data(); }
  // The name as a path; once completed from a loaded image, the file it came from.
  const MaxSDK::Util::Path& GetPathEx() const { return path_; }
  void SetPath(const MaxSDK::Util::Path& p) { path_ = p; name_ = p.GetString(); }
  const MCHAR* SetName(const MCHAR* name);
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Type() const { return type_; }
  void SetWidth(int w) { width_ = w; }
  void SetHeight(int h) { height_ = h; }
  void SetType(int t) { type_ = t; }
  // Takes over the other record's image information: name, path, size and type.
  void CopyImageInfo(const BitmapInfo* from);

private:
  MSTR name_;
  MaxSDK::Util::Path path_;
  int width_ = 0;
  int height_ = 0;
  int type_ = BMM_NO_TYPE;
};

// The image storage behind a bitmap; `bi` describes the image it holds.
class BitmapStorage {
public:
  BitmapInfo bi;
  int Width() const { return bi.Width(); }
  int Height() const { return bi.Height(); }
  int Type() const { return bi.Type(); }
  std::vector<BMM_Color_64> pixels;
};

class Bitmap {
public:
  Bitmap(const BitmapInfo& info, bool withStorage = true);
  // Stand-in: an image file of the record's size, whose pixels are decoded only when
  // first read or changed (a loaded texture is mostly asked for its path and size).
  Bitmap(const BitmapInfo& info, std::string imageFile);
  ~Bitmap();
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Null for a bitmap without image storage.
  BitmapStorage* Storage() { return storage_; }
  // Copies a run of pixels of one row; answers 0 when the run leaves the image.
  int GetPixels(int x, int y, int count, BMM_Color_64* out) const;
  int PutPixels(int x, int y, int count, const BMM_Color_64* in);
  void Fill(const BMM_Color_64& c);

  // Output: the record's name chooses the file; its extension must be ".png".
  BMMRES OpenOutput(BitmapInfo* bi);
  BMMRES Write(BitmapInfo* bi, DWORD frame = static_cast<DWORD>(BMM_SINGLEFRAME));
  BMMRES Close(BitmapInfo* bi, int flag = BMM_CLOSE_COMPLETE);
  void DeleteThis() { delete this; }

private:
  // True when the storage holds every pixel, after decoding the image file if there
  // is one; with allocate, an image that does not decode gets zero pixels instead.
  bool hasPixels(bool allocate) const;

  int width_;
  int height_;
  int type_;
  BitmapStorage* storage_ = nullptr;
  mutable std::string imageFile_;
  MSTR outputName_;
  bool outputOpen_ = false;
};

class BitmapManager {
public:
  // A new bitmap of the record's size and type; null for a size of 0 or less or an unknown type.
  virtual Bitmap* Create(BitmapInfo* bi);
  // Loads a PNG image named by the record (found as given or in the bitmap
  // search folders) and completes the record; null with the reason in status.
  virtual Bitmap* Load(BitmapInfo* bi, BMMRES* status = nullptr);
  virtual ~BitmapManager() = default;

  // Stand-in: counts of bitmaps written, for tests.
  int filesWritten() const { return written_; }
  void countWrite() { ++written_; }

private:
  int written_ = 0;
};

extern BitmapManager* TheManager;

namespace standin {
// Writes 8-bit RGBA PNG; false when the file cannot be written completely.
bool writePng(const std::string& path, int width, int height, const std::vector<BMM_Color_64>& pixels);
// Reads any PNG as RGBA; false when the file is missing or not a PNG.
bool readPng(const std::string& path, int& width, int& height, std::vector<BMM_Color_64>& pixels);
// The size from a PNG's header, without decoding it; false when the file is missing
// or not a PNG.
bool readPngSize(const std::string& path, int& width, int& height);
// Larger images are not decoded (64 Mpixel, 512 MB of 16-bit pixels): a header can
// claim any size in a few bytes.
constexpr long long kMaxDecodedPixels = 1LL << 26;
}  // namespace standin
