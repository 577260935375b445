/*
 * Pairs each locale text of GameLocaleTable, in that table's order, with a Japanese name, an
 * English name and a code name, so that one character-set number picks matching entries in both
 * tables.
 */
#include "engine/shell/engine_globals.h"

namespace engine {

const CharacterSetRow CharacterSetTable[kCharacterSetCount] = {
    {GameLocaleTable[0], u"日本語", u"Japanese", u"SJIS"},
    {GameLocaleTable[1], u"日本語", u"Japanese", u"SJIS"},
    {GameLocaleTable[2], u"韓国語/ハングル文字", u"Korean (Hangul)", u"UHC"},
    {GameLocaleTable[3], u"中国語/繁体字", u"Chinese (Traditional)", u"BIG5"},
    {GameLocaleTable[4], u"中国語/簡体字", u"Chinese (Simplified)", u"GB2312"},
    {GameLocaleTable[5], u"英語", u"English", u"CP1252"},
    {GameLocaleTable[6], u"西欧文字", u"European", u"ISO8859"},
    {GameLocaleTable[7], u"", u"", u""},
    {GameLocaleTable[8], u"", u"", u""},
    {GameLocaleTable[9], u"", u"", u""},
};

}  // namespace engine
