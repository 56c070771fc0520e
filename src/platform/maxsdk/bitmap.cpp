/*
 * Keeps images in memory as 16-bit RGBA pixels, finds and loads them by name, and writes them out
 * as 8-bit PNG files. Load resolves the record's name to a file and reads only its header; the
 * resulting Bitmap remembers the path, and hasPixels decodes it when pixels are first read or
 * changed. Output runs in order: OpenOutput notes the name, Write creates the file, Close ends the
 * output. PNG work is done by the Windows Imaging Component on Windows and by libpng elsewhere,
 * behind the same two functions. Successful writes are counted on the manager that TheManager
 * points to.
 */
#include "bitmap.h"

#include "scene.h"

#ifdef _WIN32
#include <wincodec.h>
#else
#include <png.h>
#endif

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {
BitmapManager manager;
}  // namespace

BitmapManager* TheManager = &manager;

// A null name becomes an empty one. Name and path are set together, since Load searches by the
// name while callers read the path. The returned pointer refers to this record's own text, so it
// must not be kept beyond the next change of the name.
const MCHAR* BitmapInfo::SetName(const MCHAR* name) {
  name_ = name ? name : L"";
  path_ = MaxSDK::Util::Path(name_);
  return name_.data();
}

void BitmapInfo::CopyImageInfo(const BitmapInfo* from) {
  if (!from || from == this) return;
  name_ = from->name_;
  path_ = from->path_;
  width_ = from->width_;
  height_ = from->height_;
  type_ = from->type_;
}

// Negative sizes become 0, so the products of width and height below cannot wrap. With storage,
// the pixels start as zeros in all four channels, that is, transparent black.
Bitmap::Bitmap(const BitmapInfo& info, bool withStorage)
    : width_(info.Width() > 0 ? info.Width() : 0), height_(info.Height() > 0 ? info.Height() : 0), type_(info.Type()) {
  if (withStorage) {
    storage_ = new BitmapStorage();
    storage_->bi.CopyImageInfo(&info);
    storage_->pixels.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
  }
}

// Leaves the pixel array empty: a size that differs from width times height is how hasPixels tells
// that nothing is decoded yet.
Bitmap::Bitmap(const BitmapInfo& info, std::string imageFile)
    : width_(info.Width() > 0 ? info.Width() : 0),
      height_(info.Height() > 0 ? info.Height() : 0),
      type_(info.Type()),
      storage_(new BitmapStorage()),
      imageFile_(std::move(imageFile)) {
  storage_->bi.CopyImageInfo(&info);
}

Bitmap::~Bitmap() { delete storage_; }

// Const for the sake of GetPixels, yet the first call may fill the storage and clear the file
// name. A bitmap of size 0 by 0 with storage answers true, as it has no pixel to miss.
bool Bitmap::hasPixels(bool allocate) const {
  if (!storage_) return false;
  const std::size_t count = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  if (!imageFile_.empty()) {
    int w = 0, h = 0;
    std::vector<BMM_Color_64> pixels;
    // The file may have changed since its header was read, so pixels of another size are dropped;
    // taking them would break the row arithmetic of GetPixels and PutPixels.
    if (standin::readPng(imageFile_, w, h, pixels) && w == width_ && h == height_) storage_->pixels = std::move(pixels);
    // Cleared after a failure too, so a broken file is tried once and not again on each access.
    imageFile_.clear();
  }
  if (storage_->pixels.size() != count && allocate) storage_->pixels.assign(count, BMM_Color_64{});
  return storage_->pixels.size() == count;
}

int Bitmap::GetPixels(int x, int y, int count, BMM_Color_64* out) const {
  // In a row 4 wide, x = 2 with count = 2 passes, as 4 is not beyond the width, while count = 3 is
  // refused as a whole; nothing is clipped. A count of 0 succeeds and copies nothing.
  if (!storage_ || !out || x < 0 || y < 0 || y >= height_ || count < 0 || x + count > width_) return 0;
  if (!hasPixels(false)) return 0;
  const BMM_Color_64* row = storage_->pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
  std::copy(row + x, row + x + count, out);
  return 1;
}

int Bitmap::PutPixels(int x, int y, int count, const BMM_Color_64* in) {
  if (!storage_ || !in || x < 0 || y < 0 || y >= height_ || count < 0 || x + count > width_) return 0;
  // Decodes a pending image before writing into it, so the pixels outside the run keep the file's
  // values. When decoding fails they are zeros.
  if (!hasPixels(true)) return 0;
  BMM_Color_64* row = storage_->pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
  std::copy(in, in + count, row + x);
  return 1;
}

void Bitmap::Fill(const BMM_Color_64& c) {
  if (hasPixels(true)) std::fill(storage_->pixels.begin(), storage_->pixels.end(), c);
}

namespace {
bool hasPngExtension(const MSTR& name) {
  if (name.Length() < 4) return false;
  return name.EndsWith(MSTR(L".png"), false);
}
}  // namespace

BMMRES Bitmap::OpenOutput(BitmapInfo* bi) {
  if (!bi) return BMMRES_ERRORGENERAL;
  MSTR name(bi->Name());
  if (!hasPngExtension(name)) return BMMRES_NODRIVER;
  if (!storage_ || width_ <= 0 || height_ <= 0) return BMMRES_INTERNALERROR;
  // Only a copy of the name is kept and no file is touched yet, so a path that cannot be written
  // shows up in Write, as BMMRES_IOERROR.
  outputName_ = name;
  outputOpen_ = true;
  return BMMRES_SUCCESS;
}

// Both arguments are ignored: the target is the name noted by OpenOutput, and each call writes the
// whole image there again.
BMMRES Bitmap::Write(BitmapInfo*, DWORD) {
  if (!outputOpen_ || !storage_) return BMMRES_ERRORGENERAL;
  if (!standin::writePng(standin::toFileSystemPath(outputName_.data()), width_, height_, storage_->pixels))
    return BMMRES_IOERROR;
  TheManager->countWrite();
  return BMMRES_SUCCESS;
}

BMMRES Bitmap::Close(BitmapInfo*, int) {
  outputOpen_ = false;
  return BMMRES_SUCCESS;
}

// The listed types differ only in the type recorded; the pixels are held as BMM_Color_64 for each
// of them. The caller owns the result and frees it with DeleteThis.
Bitmap* BitmapManager::Create(BitmapInfo* bi) {
  if (!bi || bi->Width() <= 0 || bi->Height() <= 0) return nullptr;
  switch (bi->Type()) {
    case BMM_TRUE_32:
    case BMM_TRUE_64:
    case BMM_TRUE_16:
    case BMM_GRAY_8:
    case BMM_GRAY_16: break;
    default: return nullptr;
  }
  return new Bitmap(*bi, true);
}

namespace fs = std::filesystem;

namespace {

bool isFile(const std::wstring& path) {
  // The error code overload keeps an unreadable path from throwing; it simply counts as no file.
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(standin::fileSystemPath(path.c_str()), ec);
}

// Accepts both separators, so "C:\maps/wood.png" gives "wood.png" on either platform.
std::wstring leafName(const std::wstring& path) {
  auto p = path.find_last_of(L"/\\");
  return p == std::wstring::npos ? path : path.substr(p + 1);
}

std::wstring joinFolder(const std::wstring& folder, const std::wstring& leaf) {
  if (folder.empty()) return leaf;
  wchar_t last = folder.back();
  return last == L'/' || last == L'\\' ? folder + leaf : folder + L"/" + leaf;
}

// The file a bitmap name refers to: as given (relative names against the
// project folder), else its file name in each bitmap search folder in turn.
std::wstring findImage(const std::wstring& name) {
  MaxSDK::Util::Path given(name.c_str());
  std::wstring resolved = given.GetResolvedAbsolutePath().GetString().str();
  if (isFile(resolved)) return resolved;
  // The folders in the name are dropped here: "old/maps/wood.png" is looked for as "wood.png"
  // directly in each search folder, and the first hit wins.
  std::wstring leaf = leafName(name);
  for (const std::wstring& folder : standin::Scene::current()->searchFolders(MaxSDK::AssetManagement::kBitmapAsset)) {
    std::wstring candidate = MaxSDK::Util::Path(joinFolder(folder, leaf).c_str()).GetResolvedAbsolutePath().GetString().str();
    if (isFile(candidate)) return candidate;
  }
  return std::wstring();
}
}  // namespace

// On failure the record stays as it was. On success its name and path become the file found, and
// the caller owns the bitmap.
Bitmap* BitmapManager::Load(BitmapInfo* bi, BMMRES* status) {
  auto fail = [status](BMMRES r) -> Bitmap* {
    if (status) *status = r;
    return nullptr;
  };
  if (!bi) return fail(BMMRES_ERRORGENERAL);
  std::wstring file = findImage(bi->Name());
  if (file.empty()) return fail(BMMRES_FILENOTFOUND);
  // Images the stand-in cannot decode, or will not for their size, still load,
  // without pixels: the plug-in only needs to know the image and where it lies.
  const std::string path = standin::toFileSystemPath(file.c_str());
  int w = 0, h = 0;
  // The product is taken in 64 bits, since 65536 by 65536 would overflow an int. An image of 8192
  // by 8192 is exactly 2^26 pixels and still qualifies.
  const bool decodable = standin::readPngSize(path, w, h) && w > 0 && h > 0 &&
                         static_cast<long long>(w) * h <= standin::kMaxDecodedPixels;
  // The record must be complete before the bitmap is built, because the constructors copy size,
  // type and path from it. An image that is not decodable gets size 0 by 0 and still reports
  // success.
  bi->SetPath(MaxSDK::Util::Path(file.c_str()));
  bi->SetWidth(decodable ? w : 0);
  bi->SetHeight(decodable ? h : 0);
  bi->SetType(BMM_TRUE_32);
  auto* bm = decodable ? new Bitmap(*bi, path) : new Bitmap(*bi, true);
  if (status) *status = BMMRES_SUCCESS;
  return bm;
}

namespace standin {

namespace {

// 16-bit channels to the 8-bit RGBA rows of a PNG file, and back.
std::vector<unsigned char> toRgba8(const std::vector<BMM_Color_64>& pixels) {
  std::vector<unsigned char> rgba(pixels.size() * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    rgba[i * 4 + 0] = static_cast<unsigned char>(pixels[i].r >> 8);
    rgba[i * 4 + 1] = static_cast<unsigned char>(pixels[i].g >> 8);
    rgba[i * 4 + 2] = static_cast<unsigned char>(pixels[i].b >> 8);
    rgba[i * 4 + 3] = static_cast<unsigned char>(pixels[i].a >> 8);
  }
  return rgba;
}

std::vector<BMM_Color_64> fromRgba8(const std::vector<unsigned char>& rgba) {
  std::vector<BMM_Color_64> pixels(rgba.size() / 4);
  // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535 and 0xAB becomes
  // 0xABAB. The shift by 8 in toRgba8 gives 0xAB back, so 8-bit images survive a load and save
  // unchanged.
  auto widen = [](unsigned char b) { return static_cast<WORD>(b * 257); };
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = {widen(rgba[i * 4]), widen(rgba[i * 4 + 1]), widen(rgba[i * 4 + 2]), widen(rgba[i * 4 + 3])};
  return pixels;
}

// Guards the encoders, which read width times height pixels from the buffer whatever its real
// length.
bool sizeMatches(int width, int height, const std::vector<BMM_Color_64>& pixels) {
  return width > 0 && height > 0 && pixels.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

}  // namespace

#ifdef _WIN32

// PNG through the Windows Imaging Component, as 8-bit RGBA.
namespace {

template <typename T>
struct ComPtr {
  T* p = nullptr;
  ~ComPtr() {
    if (p) p->Release();
  }
  // Hands out the inner pointer for a call to fill. It releases nothing, so it is meant for a
  // pointer that is still empty.
  T** operator&() { return &p; }
  T* operator->() const { return p; }
};

// COM for the calling thread while the object lives, when it was not already on.
struct ComScope {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ~ComScope() {
    // COM that is already on in the same mode also reports success and must be balanced by its own
    // CoUninitialize. In another mode the call fails, COM stays on for the thread, and there is
    // nothing to undo.
    if (SUCCEEDED(hr)) CoUninitialize();
  }
};

bool imagingFactory(ComPtr<IWICImagingFactory>& factory) {
  return SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IWICImagingFactory, reinterpret_cast<void**>(&factory)));
}

}  // namespace

bool writePng(const std::string& path, int width, int height, const std::vector<BMM_Color_64>& pixels) {
  if (!sizeMatches(width, height, pixels)) return false;
  // The PNG encoder takes BGRA on every Windows (and Wine); RGBA only on some.
  std::vector<unsigned char> bgra = toRgba8(pixels);
  for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  const std::wstring widePath = fromUtf8(path);
  bool ok = false;
  {
    // Declared first and so destroyed last: the interfaces below must be released before COM goes
    // off. The block ends before the cleanup further down so that the stream has let go of the
    // file by then.
    ComScope com;
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    const UINT stride = static_cast<UINT>(width) * 4;
    // The chain stops at the first failure. SetPixelFormat may replace the format with one the
    // encoder prefers, hence the comparison: the bytes would otherwise be read in the wrong
    // layout. The commits go from the frame to the encoder to the stream.
    ok = imagingFactory(factory) && SUCCEEDED(factory->CreateStream(&stream)) &&
         SUCCEEDED(stream->InitializeFromFilename(widePath.c_str(), GENERIC_WRITE)) &&
         SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
         SUCCEEDED(encoder->Initialize(stream.p, WICBitmapEncoderNoCache)) &&
         SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
         SUCCEEDED(frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height))) &&
         SUCCEEDED(frame->SetPixelFormat(&format)) && IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA) &&
         SUCCEEDED(frame->WritePixels(static_cast<UINT>(height), stride, static_cast<UINT>(bgra.size()),
                                      bgra.data())) &&
         SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit()) && SUCCEEDED(stream->Commit(STGC_DEFAULT));
  }
  // A half-written image is worse than none; special files are left alone.
  std::error_code ec;
  if (!ok && fs::is_regular_file(fs::path(widePath), ec)) fs::remove(fs::path(widePath), ec);
  return ok;
}

// The first frame of a PNG file and its size; false for anything else. COM must be
// on for the calling thread while the objects live.
bool pngFrame(const std::string& path, ComPtr<IWICImagingFactory>& factory, ComPtr<IWICBitmapDecoder>& decoder,
              ComPtr<IWICBitmapFrameDecode>& frame, UINT& w, UINT& h) {
  // The imaging component picks a decoder by content, so a JPEG named ".png" would open; the
  // container check turns it away.
  GUID container{};
  return imagingFactory(factory) &&
         SUCCEEDED(factory->CreateDecoderFromFilename(fromUtf8(path).c_str(), nullptr, GENERIC_READ,
                                                      WICDecodeMetadataCacheOnDemand, &decoder)) &&
         SUCCEEDED(decoder->GetContainerFormat(&container)) && IsEqualGUID(container, GUID_ContainerFormatPng) &&
         SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&w, &h)) && w <= INT_MAX && h <= INT_MAX;
}

bool readPng(const std::string& path, int& width, int& height, std::vector<BMM_Color_64>& pixels) {
  ComScope com;
  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICFormatConverter> converter;
  UINT w = 0, h = 0;
  // The size is checked before the buffer is allocated. The limit also keeps the byte count, at
  // most 2^26 * 4 = 2^28, within a UINT. The outputs are set only once everything has succeeded.
  if (!pngFrame(path, factory, decoder, frame, w, h) || static_cast<long long>(w) * h > kMaxDecodedPixels ||
      FAILED(factory->CreateFormatConverter(&converter)) ||
      FAILED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom)))
    return false;
  std::vector<unsigned char> rgba(static_cast<std::size_t>(w) * h * 4);
  if (FAILED(converter->CopyPixels(nullptr, w * 4, static_cast<UINT>(rgba.size()), rgba.data()))) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  pixels = fromRgba8(rgba);
  return true;
}

#else

bool writePng(const std::string& path, int width, int height, const std::vector<BMM_Color_64>& pixels) {
  if (!sizeMatches(width, height, pixels)) return false;
  std::vector<unsigned char> rgba = toRgba8(pixels);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  FILE* fp = std::fopen(path.c_str(), "wb");
  if (!fp) return false;
  bool ok = png_image_write_to_stdio(&image, fp, 0, rgba.data(), 0, nullptr) != 0;
  png_image_free(&image);
  // A full disk may show only when buffered data is flushed or the file closed, so both results
  // count. The calls stand before "&& ok" so that they run even after an earlier failure;
  // otherwise the file would stay open.
  ok = std::fflush(fp) == 0 && std::ferror(fp) == 0 && ok;
  ok = std::fclose(fp) == 0 && ok;
  // A half-written image is worse than none; special files are left alone.
  std::error_code ec;
  if (!ok && fs::is_regular_file(fs::path(path), ec)) fs::remove(fs::path(path), ec);
  return ok;
}

bool readPng(const std::string& path, int& width, int& height, std::vector<BMM_Color_64>& pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  if (static_cast<long long>(image.width) * image.height > kMaxDecodedPixels) {
    png_image_free(&image);
    return false;
  }
  // Set after the header is read, which fills in the file's own format, and before PNG_IMAGE_SIZE,
  // which depends on it. It makes libpng convert any PNG to four bytes per pixel.
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  pixels = fromRgba8(rgba);
  return true;
}

#endif

// The size from the file's first bytes alone (signature, then the header chunk, which
// comes first in every PNG file): neither decoder is asked, as both may read more.
bool readPngSize(const std::string& path, int& width, int& height) {
  unsigned char head[24] = {};
  std::ifstream in(fileSystemPath(path), std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
  static const unsigned char kStart[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  if (std::memcmp(head, kStart, sizeof kStart) != 0) return false;
  // Reads four bytes, highest first: 0, 0, 2, 128 give 2 * 256 + 128 = 640. The casts come before
  // the shifts because a byte of 128 or more shifted by 24 does not fit an int.
  auto side = [&head](int at) {
    return (static_cast<std::uint32_t>(head[at]) << 24) | (static_cast<std::uint32_t>(head[at + 1]) << 16) |
           (static_cast<std::uint32_t>(head[at + 2]) << 8) | static_cast<std::uint32_t>(head[at + 3]);
  };
  const std::uint32_t w = side(16), h = side(20);
  // PNG allows no side of 0 or beyond 2^31 - 1.
  if (w == 0 || h == 0 || w > INT_MAX || h > INT_MAX) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

}  // namespace standin
