#pragma once
// The message icons: the images "icon" + three or four digits + ".png" of the data folder's
// "BasicData" folder, loaded into the font cache's icon tables by number, so that texts can
// show icon n inline. A packed game lists their names in "EncodedIconList.xxxxx" instead.
namespace engine {

// Empties the font cache, releases the old icons and loads them anew: from the list file when
// it opens, else from a listing of the folder (names in any letter case).
void LoadIconList();

}  // namespace engine
