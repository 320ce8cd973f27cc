#!/bin/sh
# gonder-script.sh FOLDER BASE_ADDRESS TOKEN SERIAL
#
# The hand-over of the newest unsent sale as a shell script would do it, with
# sqlite3 and curl (six processes): what `Zelta_POS_Paycell gonder` is
# measured against in bench_gonder. It reads the receipt and its lines, asks
# the device's status, posts the order, starts the cash and the card part of
# the payment and marks the receipt sent. Nothing of the console's journal,
# log or checks: the bar to pass, not a way to hand a sale over.
set -eu
db="$1/Paycell.mdb"; base="$2"; token="$3"; serial="$4"
rows=$(sqlite3 -separator '|' "$db" \
  "SELECT id, order_code, toplam, nakit, POS FROM fis WHERE gonderildimi = '0' ORDER BY id DESC LIMIT 1;
   SELECT 'L', sku, Title, price, quantity, tax_rate FROM fisdetayi
    WHERE order_code = (SELECT order_code FROM fis WHERE gonderildimi = '0' ORDER BY id DESC LIMIT 1);")
head=$(printf '%s\n' "$rows" | head -n 1)
id=${head%%|*}; rest=${head#*|}
code=${rest%%|*}; rest=${rest#*|}
total=${rest%%|*}; rest=${rest#*|}
cash=${rest%%|*}; card=${rest#*|}
products=$(printf '%s\n' "$rows" | awk -F'|' '$1 == "L" {
  printf "%s{\"sku\":\"%s\",\"title\":\"%s\",\"price\":%s,\"quantity\":%s,\"tax_rate\":%s}", sep, $2, $3, $4, $5, $6; sep = "," }')
auth="Authorization: Bearer $token"
json="Content-Type: application/json"
curl -sf -o /dev/null -H "$auth" "$base/v1/pos/status/$serial"
curl -sf -o /dev/null -H "$auth" -H "$json" "$base/v1/orders" \
  -d "{\"order_code\":\"$code\",\"payment_type\":\"POS\",\"total\":$total,\"products\":[$products]}"
start() {
  curl -sf -o /dev/null -H "$auth" -H "$json" "$base/v1/payment/$code/start" \
    -d "{\"serial_no\":\"$serial\",\"payment_type\":\"POS\",\"payment_method\":\"$1\",\"total_amount\":$2,\"installment\":0,\"is_partial\":true,\"partial_type\":\"AMOUNT\"}"
}
start CASH "$cash"
start CC "$card"
sqlite3 "$db" "UPDATE fis SET gonderildimi = '1' WHERE id = $id;"
