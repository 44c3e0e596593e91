# Changes one line of the text and adds one.
for last; do :; done
sed 's/^本文 3$/直した本文 3/' "$last" >edited.txt
printf '追加した行\n' >>edited.txt
cat edited.txt >"$last"
