#!/usr/bin/env bash
# Keeps the command line's manual page in step with its --help: the options that
# `resource-delver-cli --help` lists are those the page's OPTIONS section describes.
# Usage: cli_manual_test.sh CLI PAGE
set -u
cli=$1
page=$2

# options: the option names (-x, --xyz) in the first column of lines that start with "-",
# the option lines of a help text and of a rendered manual page alike.
options() {
  sed -n 's/^ *\(-[^ ].*\)$/\1/p' | sed 's/   .*//' | grep -oE -- '(^|[ ,])--?[A-Za-z][A-Za-z0-9-]*' |
    tr -d ' ,' | sort -u
}

help_options=$("$cli" --help | options)
page_options=$(groff -man -Tascii -P-cbou "$page" 2> /dev/null |
  sed -n '/^OPTIONS/,/^[A-Z]/p' | sed 's/^       //' | grep -E '^-' | options)
if [ -z "$help_options" ]; then
  echo "FAIL: found no options in resource-delver-cli --help"
  exit 1
fi
if [ "$help_options" != "$page_options" ]; then
  echo "FAIL: the options of --help (<) and of the manual page (>) differ:"
  diff <(echo "$help_options") <(echo "$page_options")
  exit 1
fi
echo "the manual page describes the options of --help:" $help_options
