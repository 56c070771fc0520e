// The registry as Windows answers: key and value names, sizes and access.
#include "RegistryFixture.h"

#include <string>
#include <vector>

namespace {

TEST_F(RegistryTest, CapacityCountsTwoBytesPerUnit) {
    // 259 letters and the NUL are 260 units, or 520 bytes, which is exactly the capacity asked for
    // below. One letter more needs 522.
    const std::wstring fits(259, L'a');
    registry.setText(HKEY_CURRENT_USER, L"K", L"Fits", fits);
    registry.setText(HKEY_CURRENT_USER, L"K", L"TooLong", fits + L"b");
    HKEY key = open(L"SOFTWARE\\Quenor\\K");
    ASSERT_NE(key, nullptr);
    std::wstring text;
    DWORD size = 0;
    EXPECT_EQ(readText(key, L"Fits", 520, text, size), ERROR_SUCCESS);
    EXPECT_EQ(text, fits);
    EXPECT_EQ(size, 520u);
    EXPECT_EQ(readText(key, L"TooLong", 520, text, size), ERROR_MORE_DATA);
    // When the buffer is too small, the size returned is the one needed, so a caller can try again
    // with it.
    EXPECT_EQ(size, 522u);
    EXPECT_EQ(readText(key, L"Absent", 520, text, size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(RegistryTest, KeysExistThroughTheirSubkeysAndReadOnlyKeysRefuseWrites) {
    registry.setText(HKEY_CURRENT_USER, L"Vistrel 12", L"A", L"x");
    // Writes a value to "Deeper" only; "Vistrel" itself gets none and exists just as the parent of
    // that key.
    registry.setText(HKEY_CURRENT_USER, L"Vistrel\\Deeper", L"A", L"x");
    HKEY base = open(L"SOFTWARE\\Quenor\\");
    ASSERT_NE(base, nullptr);
    HKEY sub = nullptr;
    EXPECT_EQ(RegOpenKeyExW(base, L"Vistrel", 0, KEY_READ, &sub), ERROR_SUCCESS);  // only listed as a parent
    // The handle was opened with KEY_READ, and the access granted at opening decides, not the key.
    EXPECT_EQ(RegSetValueExW(sub, L"B", 0, REG_DWORD, reinterpret_cast<const BYTE*>("\1\0\0\0"), 4),
              ERROR_ACCESS_DENIED);
    RegCloseKey(sub);
    // "Vistrel 1" is the beginning of the existing "Vistrel 12"; a key must match by its whole
    // name, not by a prefix.
    EXPECT_EQ(RegOpenKeyExW(base, L"Vistrel 1", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
    // The variable still held the handle closed above, so this shows that a failed open sets it to
    // null.
    EXPECT_EQ(sub, nullptr);
    EXPECT_EQ(open(L"SOFTWARE\\Quenor\\Vistrel 12", HKEY_LOCAL_MACHINE), nullptr) << "roots are separate";
    RegCloseKey(base);
    // A handle is good for one close; the second is refused.
    EXPECT_EQ(RegCloseKey(base), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, ValuesReadBackWithNamesOfAnyCase) {
    registry.setText(HKEY_CURRENT_USER, L"Vistrel 12", L"BinName", L"C:\\Program Files\\vistrel.exe");
    // Names outside ASCII: the lookups below change the case of U+00DC and U+00C4, while sharp s
    // stays as it is.
    registry.setText(HKEY_CURRENT_USER, L"GR\u00dc\u00dfE", L"Wert\u00c4", L"x");
    const struct {
        const wchar_t* key;
        const wchar_t* value;
        bool found;
    } cases[] = {
        {L"software\\QUENOR\\vistrel 12", L"binname", true},
        {L"SOFTWARE\\Quenor\\gr\u00fc\u00dfe", L"WERT\u00e4", true},
        // Windows folds case letter by letter: sharp s is no "SS".
        {L"SOFTWARE\\Quenor\\GR\u00dcSSE", L"Wert\u00c4", false},
        // An empty part between separators counts for nothing.
        {L"SOFTWARE\\\\Quenor\\\\Vistrel 12", L"BinName", true},
        {L"SOFTWARE\\Quenor\\Vistrel 12\\", L"BinName", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        HKEY key = open(c.key);
        EXPECT_EQ(key != nullptr, c.found);
        // A key that is not found has no value to read, and the check above has already judged the
        // case.
        if (!key) continue;
        std::wstring text;
        DWORD size = 0;
        EXPECT_EQ(readText(key, c.value, 2048, text, size), ERROR_SUCCESS);
        EXPECT_EQ(size, (text.size() + 1) * 2);
        RegCloseKey(key);
    }
}

TEST_F(RegistryTest, NumbersAndOddSizedTextsKeepTheirBytes) {
    registry.setNumber(HKEY_CURRENT_USER, L"K", L"LiveLinkPort", 9000);
    HKEY key = nullptr;
    // The key exists already through setNumber; creating it again opens it, here with the write
    // access that the next call needs.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Quenor\\K", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    // "ab" and half a unit: a text of an odd number of bytes, as a careless writer leaves it.
    const wchar_t odd[] = L"abc";
    // Five bytes of "abc" are two whole units and the low byte of 'c', 61 00 62 00 63, without a
    // NUL.
    EXPECT_EQ(RegSetValueExW(key, L"Odd", 0, REG_SZ, reinterpret_cast<const BYTE*>(odd), 5), ERROR_SUCCESS);
    RegCloseKey(key);
    key = open(L"SOFTWARE\\Quenor\\K");
    ASSERT_NE(key, nullptr);
    DWORD number = 0, type = 0, numberSize = 4;
    ASSERT_EQ(RegQueryValueExW(key, L"LiveLinkPort", nullptr, &type, reinterpret_cast<LPBYTE>(&number), &numberSize),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(number, 9000u);
    DWORD size = 0;
    // Without a buffer the call gives only type and size, so the stored length can be seen before
    // any text is read.
    ASSERT_EQ(RegQueryValueExW(key, L"Odd", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 5u);
    std::wstring text;
    ASSERT_EQ(readText(key, L"Odd", 64, text, size), ERROR_SUCCESS);
    // The size stays at the five bytes stored: it is neither rounded up to a whole unit nor raised
    // for a NUL.
    EXPECT_EQ(size, 5u);
    // The odd byte went into the low byte of the third unit, whose high byte was zero.
    EXPECT_EQ(text.substr(0, 3), L"abc");
    RegCloseKey(key);
}

}  // namespace

namespace {

TEST_F(RegistryTest, AnEmptyBinaryValueReadsAsNoBytes) {
    registry.setBytes(HKEY_CURRENT_USER, L"Empty", L"Nothing", REG_BINARY, {});
    HKEY key = open(L"SOFTWARE\\Quenor\\Empty");
    ASSERT_NE(key, nullptr);
    // The bytes are filled with 7 beforehand, so that a write into the buffer would show.
    BYTE buffer[4] = {7, 7, 7, 7};
    DWORD type = 0, size = sizeof buffer;
    EXPECT_EQ(RegQueryValueExW(key, L"Nothing", nullptr, &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    // The size went in as 4 and must come back as 0, with success: an empty value is present, not
    // missing.
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(buffer[0], 7);
    RegCloseKey(key);
}

}  // namespace
