// The popup over a program's download. Apart from Form2.cpp so that a popup
// over other downloads (the tests' scripted ones) does not link the engine.
#include "popup/MultiConnectionDownload.h"
#include "popup/qt/Form2.h"

namespace popup::qt {

void Form2::ShowInfo(platform::WindowHandle hwnd, QWidget* listWidget,
                     const engine::ClsMultiConnection& cMultiConnection, const platform::qt::ImageList& ImgL,
                     const std::string& sKey) {
    auto view = std::make_unique<MultiConnectionDownload>(cMultiConnection);
    const PopupDownload& download = *view;
    Hold(download, std::move(view), hwnd, listWidget, ImgL, sKey);
}

}  // namespace popup::qt
