// A script that compares two readings of one JSON text inside one document's environment:
// `da.parsed` (the document's own reading) against JSON.parse of `da.text`. It answers "true"
// when they match in types, classes, numbers to the sign of zero, strings byte for byte, keys in
// their order and prototypes.
#pragma once

namespace trelvano::testing {

constexpr const char* kSameAsJsonParse = R"JS(
(function same(a, b) {
  if (typeof a !== typeof b) return false;
  if (typeof a === 'number') return a === b ? 1 / a === 1 / b : a !== a && b !== b;
  if (a === null || typeof a !== 'object') return a === b;
  if (b === null || Object.prototype.toString.call(a) !== Object.prototype.toString.call(b) ||
      Object.getPrototypeOf(a) !== Object.getPrototypeOf(b)) return false;
  var ka = Object.getOwnPropertyNames(a), kb = Object.getOwnPropertyNames(b);
  if (ka.length !== kb.length) return false;
  for (var i = 0; i < ka.length; i++) {
    if (ka[i] !== kb[i] || !same(a[ka[i]], b[kb[i]])) return false;
  }
  return true;
})(da.parsed, JSON.parse(da.text.replace(str_reg, '\\')))
)JS";

}  // namespace trelvano::testing
