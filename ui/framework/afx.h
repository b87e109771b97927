// The framework in one include: application, dialogs, controls, file dialogs,
// dropped files.
#pragma once

#include "ui/framework/data_exchange.h"
#include "ui/framework/dc.h"
#include "ui/framework/dialog.h"
#include "ui/framework/drop_files.h"
#include "ui/framework/file_dialog.h"
#include "ui/framework/progress_ctrl.h"
#include "ui/framework/res_ids.h"
#include "ui/framework/win_app.h"
#include "ui/framework/wnd.h"
