// The built-in JSON Schema (draft 4) of camera profiles. It uses only "type", "properties" and
// "required": ranges are left to the camera's setters, and members it does not list are accepted.
#pragma once

extern const char* const profileSchema;
