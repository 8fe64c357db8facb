@echo off
rem Runs the Tavrimo test kit in Windows Sandbox, a throw-away Windows that changes nothing of
rem this one. run_tests.exe writes the sandbox's configuration (networking off, this folder
rem read-only, a results folder of its own next to it writable, and a logon command that runs the
rem tests into that folder) and opens it, which starts the sandbox, then says where the results
rem appear. This window waits for a key, so that what it said can be read. See README.txt.
"%~dp0run_tests.exe" --sandbox --no-pause
set status=%errorlevel%
echo.
pause
exit /b %status%
