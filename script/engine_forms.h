// The engine's forms of what crosses into it: stored texts and values, the accessors of
// compiled paths, and class tags.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "script/script_engine.h"
#include "text/text_types.h"

namespace trelvano {

// A stored text keeps every backslash as U+2400, so that its JSON rendering carries the
// backslash unescaped. GBK in, the engine's UTF-8 out.
std::string ToStoredText(std::string_view gbk);

// The engine's UTF-8 as GBK, every U+2400 turned back into a backslash.
Text FromEngineText(std::string_view utf8);

// A path in the engine's UTF-8. ASCII paths, the usual ones, are their own form and are not
// copied; others are converted into `storage`.
std::string_view EnginePath(std::string_view gbk, std::string& storage);

// The text of a whole number below 2^53, which is its digits as the engine writes them (-0 is
// "0"); nullopt for any other number, whose text the engine must write.
std::optional<Text> WholeNumberText(double value);

// A value's text in the engine's form: a stored text, or JSON text in UTF-8 ("" when blank).
std::string EngineFormOf(const StoredValue& value);

bool IsBlankJson(std::string_view json);

// The function a path that cannot be walked natively is compiled into: called with (value,
// true) it assigns the value, with (anything, false) it answers what the path holds. Only the
// caller's own path is source text; the value arrives as the argument.
std::string AccessorSource(std::string_view path);

// The class of a tag such as "[object Array]"; "" is Nothing.
ValueClass ClassOfTag(std::string_view tag);

}  // namespace trelvano
