# Keeps the edit file as the editor was given it, then adds a line.
for last; do :; done
cp "$last" edited.txt
printf 'ok\n' >>"$last"
