#!/bin/sh
# Stands in for crm_mon in load runs: prints the saved status document named
# by STANDIN_XML, whatever the arguments.
exec cat "${STANDIN_XML:?STANDIN_XML is not set}"
