// The helper functions every document engine carries, as script text.
#include "script/json_helper_script.h"

namespace trelvano {

namespace {

// The walks take only objects and arrays apart: a string's characters are not members.
constexpr std::string_view kScript = R"JS(
function get__nodeValue(str_json, recursion) {
    if (str_json === null || typeof str_json !== 'object') return str_all;
    for (var key in str_json) {
        var member = str_json[key];
        var kind = Object.prototype.toString.call(member);
        if (kind === '[object Object]' || kind === '[object Array]') {
            if (recursion) get__nodeValue(member, recursion);
        } else if (kind === '[object String]' || kind === '[object Number]' ||
                   kind === '[object Boolean]') {
            str_all.push(member);
        }
    }
    return str_all;
}
function get__count(c) {
    return Object.prototype.toString.call(c) === '[object Array]' ? c.length : 0;
}
function get__name_All(a) {
    if (Object.prototype.toString.call(a) !== '[object Object]') return '';
    var names = [];
    for (var key in a) {
        if (typeof a[key] !== 'function') names.push(key);
    }
    return names.join('\r\n');
}
function get__extend(target, source) {
    if (source === null || typeof source !== 'object') return target;
    function define(key, value) {
        Object.defineProperty(target, key,
                              {value: value, writable: true, enumerable: true, configurable: true});
    }
    if (Object.prototype.toString.call(target) === '[object Array]') {
        for (var i = 0; i < source.length; i++) target.push(source[i]);
        return target;
    }
    for (var key in source) {
        // The prototype link is no member: a key __proto__ names an own member, as JSON.parse
        // makes it, and is defined, never assigned, so that data cannot reach a prototype.
        var own = Object.prototype.hasOwnProperty.call(target, key);
        var current = own || key !== '__proto__' ? target[key] : undefined;
        switch (typeof current) {
        case 'string': case 'boolean': case 'undefined': case 'number':
            define(key, source[key]);
            break;
        case 'object':
            // null has nothing to merge into: it is replaced like a scalar.
            define(key, current === null ? source[key] : get__extend(current, source[key]));
            break;
        }
    }
    return target;
}
var str_Code = String.fromCharCode(9216), str_reg = new RegExp(str_Code, 'g');
)JS";

}  // namespace

// Supplies the JavaScript helpers with which a document engine lists, counts, names and merges
// members. get__nodeValue pushes into a global str_all that the script does not declare, so its
// caller must create that array first. get__extend appends to an array target; for an object it
// replaces scalars and descends where the target's member is an object, so {"a":{"c":2}} merged
// into {"a":{"b":1}} gives {"a":{"b":1,"c":2}}. A scalar from the source leaves such an object
// member as it was.
std::string_view JsonHelperScript() noexcept {
    // The view points at a literal with static storage, so it stays valid for the whole run. The
    // literal is raw: the '\r\n' in get__name_All reaches the engine as escapes, and the line
    // break it stands for is what GetMemberNames splits on.
    return kScript;
}

}  // namespace trelvano
