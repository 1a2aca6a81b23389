#pragma once

#include <memory>
#include <string>
#include <vector>

class Picture;

// One row of a ListVas: its cell texts and an optional picture behind them.
class ListCell {
  public:
    // Column k is element k; element 0 stays empty so the columns count from 1.
    std::vector<std::string> data{std::string()};
    // Drawn behind the row's texts while HasPicture is true.
    std::shared_ptr<Picture> RowPicture;
    bool HasPicture = false;
};
