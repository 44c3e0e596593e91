# Shows that it runs and waits for RET on the terminal; saves nothing.
printf 'stand-in editor\n'
read -r _ </dev/tty
