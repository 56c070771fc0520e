// Windows: the recorder set up while the programme starts, on its main thread, where
// GoogleTest runs the tests.
#include "RecordedUi.h"

namespace {

standin::ui::UiRecorder recorder(standin::ui::UiRecorder::Dialogs::All);

}  // namespace
