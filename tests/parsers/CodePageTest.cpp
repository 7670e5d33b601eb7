// The ANSI code page of a POSIX locale, as Wine chooses it, so that the
// Linux launcher reads its texts as the game under Wine does.
#include <gtest/gtest.h>

#include "platform/internal/TextRaster.h"

using namespace tarnis;

namespace {

TEST(CodePage, OfTheLocale)
{
    struct Case {
        const char* locale;
        UINT codePage;
    };
    const Case cases[] = {
        {"ru_RU.UTF-8", 1251}, {"uk_UA.UTF-8", 1251}, {"bg_BG", 1251},         {"sr_RS", 1251},
        {"sr_RS@latin", 1250}, {"el_GR.UTF-8", 1253}, {"tr_TR.ISO-8859-9", 1254}, {"pl_PL.UTF-8", 1250},
        {"cs_CZ", 1250},       {"hu_HU.UTF-8", 1250}, {"ja_JP.eucJP", 932},   {"zh_CN.GB18030", 936},
        {"zh_SG.UTF-8", 936},  {"zh_TW.UTF-8", 950},  {"zh_HK", 950},         {"ko_KR.EUC-KR", 949},
        {"he_IL.UTF-8", 1255}, {"ar_EG.UTF-8", 1256}, {"fa_IR", 1256},        {"lt_LT.UTF-8", 1257},
        {"lv_LV", 1257},       {"et_EE", 1257},       {"vi_VN", 1258},        {"th_TH.UTF-8", 874},
        {"uz_UZ", 1254},       {"uz_UZ@cyrillic", 1251},
        // The Western languages, the neutral locales and anything not known.
        {"en_US.UTF-8", 1252}, {"de_DE@euro", 1252},  {"fr_FR", 1252},        {"C", 1252},
        {"C.UTF-8", 1252},     {"POSIX", 1252},       {"", 1252},             {"klingon", 1252},
        {"RU_ru", 1251},       {"_RU.UTF-8", 1252},   {"ru", 1251},           {"@", 1252},
    };
    for (const Case& c : cases) EXPECT_EQ(AnsiCodePageOfLocale(c.locale, nullptr, nullptr), c.codePage) << c.locale;
}

TEST(CodePage, TheFirstLocaleVariableSetDecides)
{
    EXPECT_EQ(AnsiCodePageOfLocale("ru_RU.UTF-8", "el_GR.UTF-8", "pl_PL.UTF-8"), 1251u);
    EXPECT_EQ(AnsiCodePageOfLocale("", "el_GR.UTF-8", "pl_PL.UTF-8"), 1253u);
    EXPECT_EQ(AnsiCodePageOfLocale(nullptr, nullptr, "pl_PL.UTF-8"), 1250u);
    EXPECT_EQ(AnsiCodePageOfLocale(nullptr, "", ""), 1252u);
    // A set "C" is a choice too: the language variable after it is not read.
    EXPECT_EQ(AnsiCodePageOfLocale("C", nullptr, "ru_RU.UTF-8"), 1252u);
}

}  // namespace
