// All helpers the request engines share, for callers that want them in one include.
#pragma once

#include "http/base64.h"
#include "http/cookie_text.h"
#include "http/header_text.h"
#include "http/http_options.h"
#include "http/url_parts.h"
#include "text/text_slices.h"
