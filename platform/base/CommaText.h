// Comma texts of string lists: items separated by commas, an item that is
// empty or holds a blank, a control character, a comma or a double quote is
// written between double quotes with every inner quote doubled.
//
// Reading splits at commas and, outside quotes, at blanks and control
// characters; blanks around items are skipped; a quoted item ends at its
// closing quote ("" inside stands for one quote). A comma at the very end
// adds an empty item.
#pragma once

#include <string>
#include <string_view>
#include <vector>

std::string CommaTextJoin(const std::vector<std::string>& Items);
std::vector<std::string> CommaTextSplit(std::string_view Text);
