/*
 * Builds the About box from the IDD_ABOUTBOX dialog template resource.
 */
#include "app/AboutDialog.h"

#include "res/Resource.h"

CAboutDialog::CAboutDialog() : fw::Dialog(res::dialogTemplate(res::IDD_ABOUTBOX)) {}
