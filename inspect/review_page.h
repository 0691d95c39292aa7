// The review page: one HTML file with its style and script, served from the
// binary (no file is read, nothing is fetched from the network).
#pragma once

#include <string>

const std::string& review_page_html();
